#pragma once
// Guarding across restarts: every change of SecurityState is recorded in
// "Kvelto.state" as it happens, and at start a guarded record puts the
// controller straight back into stArmed when restoring is on.
//
// A record of an alarm or of its entry delay is a restart that interrupted
// one: that start holds no "Всегда" loop it finds open, so a fire that goes
// on raises the alarm again at the first tick. The start's own changes are
// not recorded over the alarm, which stays on disk until that tick is done
// (or a click or a command changes the state first), so a kill in between
// keeps it too.
//
// The record is queued on the program's one DurableWriter from the slot of
// the change, before the controller goes on; whatever the same change then
// has written through that writer (a message kept for sending) reaches the
// disk after the record. A message sent only once it is on disk therefore
// never gets ahead of the state it tells of: after a disarm's message has
// gone, a restart finds the disarm.

#include "panel/alarm_panel.h"

#include "service/guard_record.h"

#include <QObject>
#include <QString>

#include <optional>

namespace kvelto
{
class DurableWriter;
}

namespace kvelto::service
{

class StateRecorder final : public QObject
{
    Q_OBJECT

public:
    // Records into `path`; with `restore`, reads what it holds first.
    StateRecorder(DurableWriter &writer, QString path, bool restore);

    // Before the panel's start-up runs.
    void attach(AlarmPanel &panel);

private:
    void stateChanged(quint8 from, quint8 to);
    void startedUp();
    void ticked(); // the first after a restart during an alarm
    void record(quint8 state);
    void written(bool ok, const QString &reason);

    DurableWriter &writer_;
    QString path_;
    std::optional<GuardRecord> recorded_;
    QString readProblem_; // a log line, when the file could not be used
    bool restorePending_ = false;
    // The start after an interrupted alarm, until start-up is done; its
    // first tick then records the state (one call, connected for it).
    bool alarmPending_ = false;
    bool guarded_ = false;
    bool writeFailing_ = false;
    AlarmPanel *panel_ = nullptr;
};

} // namespace kvelto::service
