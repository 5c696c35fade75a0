#pragma once
// A service's event log on standard error as well, for the journal: every
// line as UTF-8 without its stamp (the journal has its own), behind its
// priority ("<3>" alarms … "<6>" the rest), so `journalctl -p warning`
// shows the alarms and troubles. Kvelto.log stays as it is.
//
// The tick must never wait for the journal: a line that cannot go at once,
// or the rest of one that went in part, is dropped (Kvelto.log has it), and
// the next line that goes says how many did not.

#include "panel/alarm_panel.h"

#include <QByteArray>

#include <mutex>

namespace kvelto::service
{

// Standard error made so that nothing written there, the echo or the
// toolkit's own warnings, waits for whoever reads it or ends the program
// when the reader has gone: a pipe or a terminal is opened anew without
// waiting (for this process alone), the journal's socket (the service's
// own) set not to wait. Before anything is written there.
void neverWaitOnStandardError();

class JournalEcho
{
public:
    explicit JournalEcho(int fd = 2)
        : fd_(fd)
    {
    }
    // Every line the panel logs from now on.
    void attach(AlarmPanel &panel);
    // One event-log line, stamp included.
    void echo(const QString &line);
    // One line of the program's own behind the priority given (a toolkit's
    // message), from any thread; the text already on one line.
    void tell(int priority, const QString &text);

private:
    // How much of it went, in one try.
    qsizetype put(const QByteArray &bytes);

    int fd_;
    // The controller's lines and the toolkit's, which may come from any
    // thread, share what is owed; held only for one write that never waits.
    std::mutex mutex_;
    int dropped_ = 0;
    bool torn_ = false; // a line went out only in part: the next begins with its end
};

// The one echo on this process's standard error, shared by the event log and
// the toolkit's messages, so that a line torn by one is ended before the
// other's. Never destroyed: a message may come while the program ends.
JournalEcho &standardErrorEcho();

} // namespace kvelto::service
