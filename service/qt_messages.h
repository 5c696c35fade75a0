#pragma once
// Qt's own messages in service mode (a plugin's, a socket's, the toolkit's
// warnings) on standard error as the event log's lines go there: behind a
// priority the journal reads ("<4>" warnings, "<3>" critical and fatal,
// "<6>" info, "<7>" debug), one bounded line each, through the echo that
// never waits. Without it they went out bare, so the journal took every one
// as information and `journalctl -p warning` missed them.

#include <QString>
#include <QtGlobal>

namespace kvelto::service
{

int qtMessagePriority(QtMsgType type);

// The line as the journal gets it, after its priority: "Qt: ", then Qt's
// own form of the message (its category first), on one line and bounded.
QString qtMessageText(QtMsgType type, const QMessageLogContext &context, const QString &message);

// From now on, every message of Qt's in this process goes to the journal so.
// Service mode only, before the application object, after
// neverWaitOnStandardError.
void echoQtMessagesToJournal();

} // namespace kvelto::service
