#pragma once
// The alarm panel: everything a feature beyond the window may know of the
// controller and ask of it. Signals tell what happens, reads tell how things
// are, calls do what a click would. Features (the outbox, the reports, the
// service pieces, the MQTT link, the web panel) see only this; the window
// implements it.
//
// Shape: TForm1 is a QWidget, and a QObject cannot have a second QObject
// base, so the panel is an abstract QObject of its own that the window owns
// as a child and drives: the window emits the panel's signals, and the
// panel's calls run the window's methods (app/form_panel.h). A feature that
// lives as long as the window makes the panel its parent.
//
// All signals come on the user-interface thread. A slot connected directly
// runs before the controller goes on, so it must be quick and must not wait.
//
// Growing it: a new arming mode is a value of ArmMode and of the state
// codes; a new command is one more call. Neither changes what is here.

#include "core/rules.h"
#include "panel/sms_queue.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <memory>

namespace kvelto
{

// The columns of the SMS page: who is told of what.
enum class SmsColumn : quint8 { Arming, Disarming, Alarm, AlwaysAlarm };

// How the premises are guarded once armed. The window knows one way, Away:
// every loop. Home leaves out the "Вход" loops of the home bypass (interior
// ones, while people are in); "Всегда" loops and the arming and disarming
// inputs are never left out.
enum class ArmMode : quint8 { Away, Home };

struct PanelOutputs {
    bool siren = false;
    bool red = false;
    bool green = false;
    bool operator==(const PanelOutputs &) const = default;
};

// The panel as it stands between ticks: what a feature showing it needs,
// all from one moment.
struct PanelSnapshot {
    quint8 state = stDisarmed; // TSecurityState
    // The mode of the arming under way or in force; Away while disarmed.
    ArmMode armMode = ArmMode::Away;
    // Bit i: input i+1 is left out now (armed home and in mode "Вход").
    quint8 leftOut = 0;
    // Whether a tick has read the lines yet: before it, lines says nothing.
    bool linesRead = false;
    quint8 lines = 0; // bit i: input i+1 reads open
    quint8 latches = 0; // bit i: input i+1 latched
    std::array<quint8, 8> modes{imEntry, imEntry, imEntry, imEntry, imEntry, imEntry, imEntry, imEntry};
    PanelOutputs outputs;
    QString countdown; // as the countdown label shows it, "" when none runs
    QString lastAlarmInputs; // of the latest alarm, as "Вход1 Вход3 "
    QString balance; // as the balance label shows it
    SmsBacklog unsent; // the messages the gateway has not yet answered
    bool operator==(const PanelSnapshot &) const = default;
};

class AlarmPanel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    AlarmPanel(const AlarmPanel &) = delete;
    AlarmPanel &operator=(const AlarmPanel &) = delete;

    // --- reads
    virtual quint8 securityState() const = 0;
    // The stamp of the latest event-log line, which heads every SMS text.
    virtual QString logStamp() const = 0;
    virtual QString countdown() const = 0;
    virtual QString balance() const = 0;
    // The port code (lptio PORT_LPT1..3) chosen in the window.
    virtual quint8 selectedPort() const = 0;
    // The mode (TInputMode) of input 0..7.
    virtual quint8 inputMode(int input) const = 0;
    // Bit i: input i+1 as the last tick read it (1 open) / latched.
    virtual quint8 inputLines() const = 0;
    virtual quint8 inputLatches() const = 0;
    // As the last tick drove them.
    virtual PanelOutputs outputs() const = 0;
    // The telephone rows 1..5 ticked in the column.
    virtual QList<int> recipients(SmsColumn column) const = 0;
    // The text of telephone row 1..5, as typed.
    virtual QString phone(int row) const = 0;
    virtual PanelSnapshot snapshot() const = 0;
    // The mode of the arming under way or in force; Away while disarmed.
    virtual ArmMode armMode() const = 0;
    // Bit i: input i+1 is in the home bypass; 0 when armed home is not set.
    virtual quint8 homeBypass() const = 0;

    // --- calls
    // As a click on the state indicator: arms when disarmed, disarms when
    // not; false when there was nothing to do (or, for Home, no home bypass
    // is set).
    virtual bool arm(ArmMode mode = ArmMode::Away) = 0;
    virtual bool disarm() = 0;
    // A panic from outside: the alarm an "Всегда" loop raises, at once and in
    // any state, logged as coming from `source` ("MQTT, Анна").
    virtual void raiseAlarm(const QString &source) = 0;
    // One event-log line; the colour is the toolkit's 0x00BBGGRR.
    virtual void log(const QString &text, quint32 colour) = 0;
    // To every telephone ticked in the column: the stamp of the latest log
    // line, then the words (the stamp taken per message, as the
    // controller's own notifications take it). Never urgent: only the
    // controller's alarms pass a waiting queue.
    virtual void sendToColumn(SmsColumn column, const QString &words) = 0;
    // The text as it is to the telephone rows 1..5, in the order given.
    virtual void sendToRows(const QList<int> &rows, const QString &text) = 0;
    // Asks the gateway for the balance unless a message waits or an
    // exchange runs; true when a balance answer is on its way (this
    // request's or one already asked for), announced by
    // gatewayExchangeEnded(smBalance, ...).
    virtual bool requestBalance() = 0;
    // Armed at once, without an exit delay, in the mode recorded: the
    // premises were guarded when the program stopped in `recordedState`.
    // After start-up, before the first tick.
    virtual void restoreGuard(quint8 recordedState, ArmMode mode = ArmMode::Away) = 0;
    // The program stopped during an alarm or its entry delay: this start
    // holds no "Всегда" loop it finds open, so one still open raises the
    // alarm again at the first tick. Only before start-up runs.
    virtual void startAfterInterruptedAlarm() = 0;
    // The inputs armed home leaves out (bit i: input i+1), of which those in
    // mode "Вход" at arming are; only before start-up ends.
    virtual void setHomeBypass(quint8 inputs) = 0;
    // Puts a queue of a feature in place of the window's own; only before
    // start-up ends (from the attach of the window's environment).
    virtual void setSmsQueue(std::unique_ptr<SmsQueue> queue) = 0;

signals:
    // SecurityState has just changed; nothing else of the change has
    // happened since the assignment.
    void securityStateChanged(quint8 from, quint8 to);
    // An arming is about to start, before its first log line: what a
    // feature has yet to tell of an arming that ended (a disarm may come in
    // the same tick) goes before it.
    void armingStarts();
    // A tick read lines other than the tick before (and at the first tick).
    void inputLinesChanged(quint8 lines);
    void inputLatchesChanged(quint8 latched);
    // A mode box's text changed; inputMode() tells the modes.
    void inputModesChanged();
    void outputsChanged(bool siren, bool red, bool green);
    void countdownChanged(const QString &text);
    // An alarm is raised; the inputs that raised it, as "Вход1 Вход3 ".
    void alarmRaised(const QString &alarmText);
    void balanceChanged(const QString &text);
    // Every event-log line, stamp included, once it is written.
    void eventLogged(const QString &line, quint32 colour);
    // Start-up is done and the tick runs.
    void startedUp();
    // The end of every tick: proof that the tick runs. Slots must be cheap.
    void ticked();
    // A gateway exchange has ended (mode: TSMSMode of the request), with an
    // answer or without; the window has logged it and is idle.
    void gatewayExchangeEnded(quint8 mode, bool answered);
    // An exchange gave no answer (mode: TSMSMode of the request), told just
    // after its "Ошибка в режиме N" line, before anything else of its end:
    // whether it was for want of a gateway, and why, in words.
    void gatewayFailed(quint8 mode, bool noGateway, const QString &reason);
    // A read or write of the port failed in a tick after ticks in which all
    // went well (failing true), or all went well again (false).
    void portTroubleChanged(bool failing);
    // The snapshot changed: once at the end of a tick, or of an operation
    // outside one (a click, a command, a balance answer, a mode chosen, a
    // message queued or answered).
    // The single signals above come as the controller acts, mid-tick; a
    // feature that shows the panel whole listens here and never sees half
    // of a change.
    void snapshotChanged(const kvelto::PanelSnapshot &now);
    // The window is asked to close (it may yet stay open).
    void closing();
};

} // namespace kvelto
