#include "service/qt_messages.h"

#include "common/logline.h"
#include "service/journal_echo.h"

#include <syslog.h>

namespace kvelto::service
{

namespace
{

void toJournal(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    standardErrorEcho().tell(qtMessagePriority(type), qtMessageText(type, context, message));
}

} // namespace

int qtMessagePriority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return LOG_DEBUG;
    case QtInfoMsg: return LOG_INFO;
    case QtWarningMsg: return LOG_WARNING;
    case QtCriticalMsg:
    case QtFatalMsg: return LOG_ERR;
    }
    return LOG_WARNING;
}

QString qtMessageText(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt's own messages may quote what came from outside (a peer's
    // certificate, a file name): kept to one line of the event log's length.
    return boundedLogText(QStringLiteral("Qt: ") + qFormatLogMessage(type, context, message));
}

void echoQtMessagesToJournal()
{
    qInstallMessageHandler(toJournal);
}

} // namespace kvelto::service
