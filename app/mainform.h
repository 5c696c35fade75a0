#pragma once
// The main window and the controller behind it. One class, its methods kept
// in files by concern: form_startup.cpp (start and close), form_log.cpp (event
// log), form_tick.cpp (the 100 ms tick), form_arming.cpp, form_alarms.cpp,
// form_port.cpp (port lines and search), form_dispatch.cpp (SMS),
// form_settings.cpp (settings binding), form_signals.cpp (what features
// beyond the window are told of the controller), form_restore.cpp (the
// guard taken up again after a restart), form_home.cpp (armed home) and
// form_outside_alarm.cpp (a panic from outside). Features beyond the window see it
// only through its panel (panel/alarm_panel.h, app/form_panel.h).

#include "core/rules.h"
#include "panel/alarm_panel.h"
#include "panel/sms_queue.h"

#include "lptio/lptio.h"
#include "app/indicators.h"
#include "app/seams.h"
#include "app/tick_timer.h"
#include "settings/settings_file.h"
#include "smssend/smssend.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class QColor;
class QComboBox;

namespace Ui
{
class TForm1;
}

namespace kvelto
{
class FormPanel;
namespace testing
{
struct WindowAccess;
}
} // namespace kvelto

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(kvelto::Environment env = {}, QWidget *parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    // True when start-up failed and the program must end without closing.
    bool terminatedAtStart() const { return terminated_; }

    // --- start and close
    void FormCreate();
    // Returns false when the close must be abandoned (the window stays open).
    bool FormClose();
    // Logout, shutdown, kill: the close never waits on a message box, and
    // a failed exit save does not keep the window open. As close().
    bool closeBySignal();
    // 1 when a close by signal could not save the settings.
    int exitCode() const { return exitCode_; }

    // --- event log
    // The memo shows this many of the latest lines; "Kvelto.log" has all.
    static constexpr int EventLogMemoLines = 5000;
    void EvLog(const QString &text, quint32 colour);
    static QString IntToStrZ(quint16 n);

    // --- the tick
    void Timer1Timer();

    // --- port lines and port search
    quint8 SelectedPort() const;
    bool ReadInp2();
    bool ReadInp3();
    bool ReadInp4();
    bool ReadInp5();
    bool ReadInp6();
    bool ReadInp7();
    bool ReadInp8();
    bool ReadInp9();
    // The line of input 1..8 (pins 2..9): true when it reads 1 (open).
    bool ReadInput(int input);
    // How a read of the data lines went.
    enum class LinesRead : quint8 {
        Fresh, // the port gave them now
        Outputs, // they were outputs: the last good ones, held
        Failed, // no answer (or no port): the last good ones, held
    };
    // One read of the data register: bit i is the line of input i+1; `how`
    // (if asked) says whether they are fresh.
    quint8 readDataLines(LinesRead *how = nullptr);
    bool IsDataInputMode();
    void ToggleDataInputMode();
    void Button1Click();
    lptio::TLptPortConnection *port() const { return Lpt.get(); }

    // --- arming and disarming
    void SetAl();
    void OnAl();
    void ClrAl();
    void SetInpSelDs();
    void SetInpSelEn();
    void ShapeProgModeMouseDown(QObject *Sender, Qt::MouseButton Button);

    // --- the guard taken up again after a restart (form_restore.cpp)
    // Armed at once, without an exit delay: the premises were guarded when the
    // program stopped in `recordedState`. Call it after start-up, before the
    // first tick; the tick then evaluates the loops as usual.
    void restoreGuard(quint8 recordedState, kvelto::ArmMode mode = kvelto::ArmMode::Away);
    // The program stopped during an alarm: the start's latch holds no open
    // "Всегда" loop. Before start-up runs.
    void startAfterInterruptedAlarm() { holdOpenAlwaysAtStart_ = false; }

    // --- armed home (form_home.cpp): the "Вход" loops of the home bypass
    // are left out, the rest guarded as armed. Only from outside the window.
    // Starts arming home; false, doing nothing, when no bypass is set.
    bool armHome();
    kvelto::ArmMode armMode() const { return armMode_; }
    quint8 homeBypass() const { return homeBypass_; }
    // Bit i: input i+1; before start-up ends.
    void setHomeBypass(quint8 inputs) { homeBypass_ = inputs; }
    // Bit i: input i+1 is left out now: armed home, in the bypass, "Вход".
    quint8 leftOutInputs() const;

    // --- alarms and outputs
    void SetAnxiety();
    void Anxiety();
    // A panic from outside (form_outside_alarm.cpp): raised as an "Всегда"
    // loop's alarm is, the source named in the log and the message.
    void raiseOutsideAlarm(const QString &source);

    // --- SMS notification, balance and test message
    // Hands a message for the telephone field's text to the gateway; returns
    // at once, the message goes out when the gateway is free.
    void SendSMS(const QString &PhoneText, const QString &Msg);
    void GetBalance();
    void BitBtn1Click();
    // The number a telephone field's text stands for (kvelto::telephoneDigits).
    static QString CheckPhones(const QString &PhoneText);
    void LabelBalansDblClick();
    void Label9Click(QObject *Sender);
    void SMSSend1DoneString(kvelto::TSMSSend *Sender, const QByteArray &Result);
    void SMSSend1Error(kvelto::TSMSSend *Sender);
    // Which gateway request is pending (kvelto::TSMSMode).
    quint8 SMSMode = kvelto::smIdle;
    // Messages handed to SendSMS and not yet given to the gateway.
    int smsWaiting() const { return smsQueue_->waiting(); }
    // Puts a queue of a feature in place of the window's own; only before
    // start-up (from Environment::attach).
    void setSmsQueue(std::unique_ptr<kvelto::SmsQueue> queue);
    // The messages of a feature: to the rows ticked in an SMS page's column,
    // LogStamp + words each; and a text as it is to rows 1..5.
    void sendToColumn(kvelto::SmsColumn column, const QString &words);
    void sendToRows(const QList<int> &rows, const QString &text);
    QList<int> recipients(kvelto::SmsColumn column) const;
    QString phone(int row) const;

    // --- settings
    void BitBtn2Click();

    // --- controller state, touched only on the user-interface thread
    quint8 SecurityState = 0;
    quint8 TickPhase = 0;
    std::array<bool, 8> InputLatched{};
    std::array<bool, 8> AlwaysTripped{};
    std::array<bool, 8> EntryTripped{};
    qint32 DelayTicks = 0;
    qint32 SirenTicks = 0;
    QString AlarmText;
    QString LogStamp;

    quint8 OpenEntryInputs = 0;

    // --- what features beyond the window see (form_signals.cpp)
    // The seam: its signals, reads and calls. Features take this, never the
    // window.
    kvelto::AlarmPanel &panel() const;
    // The mode of input 0..7 by its box's text (kvelto::TInputMode).
    quint8 inputMode(int input) const;
    // Bit i: input i+1 as the last tick read it (1 open) / latched.
    quint8 inputLines() const { return shownLines_; }
    // Whether a tick has read the lines yet: before it, inputLines() says nothing.
    bool inputLinesRead() const { return linesShown_; }
    quint8 inputLatches() const { return shownLatches_; }
    // The outputs as the last tick drove them.
    kvelto::PanelOutputs outputs() const { return shownOutputs_; }
    // As the countdown label and the balance label show them.
    QString countdown() const { return countdown_; }
    QString balance() const { return balance_; }
    kvelto::PanelSnapshot snapshot() const;

    // The tick's timer: 100 ms, started at start-up, stopped at close.
    kvelto::TickTimer Timer1{[this] { Timer1Timer(); }};
    std::unique_ptr<kvelto::TSMSSend> SMSSend1;

signals:
    // Every call of SendSMS, in call order, as the controller made it.
    void smsQueued(const QString &PhoneText, const QString &Msg);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The controls are the window's own: tests reach them, features never.
    friend struct kvelto::testing::WindowAccess;
    Ui::TForm1 *form() const { return ui.get(); }

    void bindEvents();
    void bindPortSelection();
    // The mode box of input 0..7 (ModeIn2..ModeIn9).
    QComboBox *modeBox(int input) const;
    void setLogColour(const QColor &colour);
    void writeLogFile(const QString &line);
    void showBox(kvelto::BoxKind kind, const QString &title, const QString &text);
    // The captions that change all day keep the size of their widest text.
    void fixCaptionSizes();
    // What the box of a start without a port says to do, for the system's error code.
    static QString noPortAdvice(int code);
    QDateTime now() const;
    void setUpDispatch(const kvelto::GatewaySettings &gateway);
    bool smsPending() const;
    void sendNextSMS();
    void startMessage(const QString &PhoneText, const QString &Msg);
    void copyAccount();
    void logUnsentMessages();
    // At close: what waits is logged, and no request starts after the exit
    // line.
    void closeDispatch();
    void endExchange(bool answered);

    // The line after "Охрана включена" that tells the home mode; none away.
    void logArmMode();
    // What the arming message adds for the home mode; empty away.
    QString armModeWords() const;

    // --- controller internals (form_tick, form_arming, form_alarms)
    using SmsColumn = kvelto::SmsColumn;
    // Sends LogStamp + words to every telephone ticked in the column, 1..5.
    void notifyColumn(SmsColumn column, const QString &words);
    void bindArming();
    // The indicator, captions, delay and mode boxes of stArmed, and the state.
    void enterArmed();
    // The line of input 0..7: as this tick read it, or read now outside a tick.
    bool lineOpen(int input);
    // The indicators whose colour the tick changed; true when there were any.
    bool paintIndicators();
    // The date caption, in a tick that repainted the window or not.
    void showDateTime(bool repainting);
    // What the tick decided, painted: its indicators and the date.
    void showTick();
    void exitDelayStage();
    void alwaysAlarmStage();
    void entryDelayStage();
    void reportEntryInputs();
    // The countdown label's text, and what the panel tells of it.
    void setCountdown(const QString &text);
    // Shows and counts down the siren time; true while some is left.
    bool sirenCountdown();
    void outputStage();
    // Reads the eight lines into tickLines_ and shows them; false when the
    // port did not answer (the lines last read are kept).
    bool readTickLines();
    // A start-up tick: the lines read and shown, the lamps driven.
    void startUpTick();
    // Whether a "Всегда" loop held since a disarm or since start has now
    // rested closed long enough to be watched again; logs it when it has.
    bool settles(int input, bool seenClosed);
    // An "Всегда" loop already open at start is held, not an alarm.
    void latchOpenAlwaysLoops();
    void loadSettingsIntoControls();
    // False when the close must be abandoned.
    bool saveSettingsAtExit();
    bool writeSettingsFile();

    // --- the seam (form_signals.cpp)
    void setSecurityState(quint8 state);
    void bindSignals();
    void noteInputLines();
    // Emits what changed of latches and countdown since last told.
    void noteChanges();
    void noteOutputs(bool siren, bool red, bool green);
    void notePortHealth();
    // The queue's messages changed.
    void noteBacklog();
    // Tells the panel's snapshot once it changed, unless a tick is under way
    // (its end tells).
    void settle();

    std::unique_ptr<Ui::TForm1> ui;
    // A child of the window: it goes with the window's children, after the
    // members below, as the features that are its children do.
    kvelto::FormPanel *panel_ = nullptr;
    // The system outlives the connection that talks to it.
    std::unique_ptr<lptio::TLptSystem> portSystem_;
    std::unique_ptr<lptio::TLptPortConnection> Lpt;
    kvelto::SystemClock systemClock_;
    kvelto::ModalDialogs modalDialogs_;
    kvelto::Clock *clock_;
    kvelto::Dialogs *dialogs_;
    std::array<bool, 8> tickLines_{};
    // The port code of ComboBoxLPT's text and the modes of the mode boxes'
    // texts, kept as the texts change.
    quint8 selectedPort_ = lptio::PORT_LPT3;
    std::array<quint8, 8> inputModes_{};
    // The mode of the arming under way or in force; Away whenever disarmed.
    kvelto::ArmMode armMode_ = kvelto::ArmMode::Away;
    quint8 homeBypass_ = 0;
    bool inTick_ = false;
    // The cold-start latch holds the "Всегда" loops found open; not after a
    // restart that interrupted an alarm, or the restart would silence it.
    bool holdOpenAlwaysAtStart_ = true;
    // From the start of start-up to its end: a tick then (while a box of the
    // start-up waits for OK) drives the lamps and judges nothing.
    bool startingUp_ = false;
    // An alarm was raised since the last disarm: in it (stAlwaysAlarm,
    // stAlarm, and an entry delay an alarm went on to) a contact disarms
    // only by closing, never by resting closed.
    bool alarmRunning_ = false;
    // A "Всегда" loop tripped since the last disarm: held for as long as the
    // alarm it raised lasts.
    std::array<bool, 8> trippedSinceDisarm_{};
    // Ticks a held "Всегда" loop has read closed in a row, and how many make
    // it watched again.
    std::array<int, 8> restedClosed_{};
    const int alwaysSettleTicks_;
    // Service mode: nobody will see the window, so the tick paints nothing.
    bool neverShown_ = false;
    // What the tick paints: ShapeInp2..9, Inp2..9, and the bars of the siren,
    // the red and the green lamp.
    std::array<kvelto::IndicatorColour, 8> rawColours_{};
    std::array<kvelto::IndicatorColour, 8> evaluatedColours_{};
    std::array<kvelto::IndicatorColour, 3> lampColours_{};
    qint64 shownSecond_ = -1; // of the date caption, since the epoch
    bool terminated_ = false;
    // The start-up shows no box after the one that ends it.
    bool quietBoxes_ = false;
    bool closed_ = false;
    bool closingBySignal_ = false;
    bool exitLogged_ = false;
    int exitCode_ = 0;
    // Lines the log file missed since writing it last worked.
    int logLinesLost_ = 0;
    std::unique_ptr<kvelto::SmsQueue> smsQueue_;
    // The message in flight came from the queue (not the test button).
    bool queuedInFlight_ = false;
    // SendSMS is called for an alarm's column.
    bool sendingAlarm_ = false;
    bool dispatchClosed_ = false;
    // The sender name every message goes with.
    QString sender_;
    // The one settings record of the run, and how the load went.
    kvelto::TSettingsRecord settings_;
    kvelto::TLoadKind settingsLoad_ = kvelto::TLoadKind::Missing;
    QString settingsLoadReason_;
    bool settingsSaved_ = false;
    // What the seam told last.
    quint8 shownLines_ = 0;
    bool linesShown_ = false;
    quint8 shownLatches_ = 0;
    kvelto::PanelOutputs shownOutputs_;
    bool outputsShown_ = false;
    QString shownCountdown_;
    QString countdown_;
    QString balance_ = QStringLiteral("?");
    QString lastAlarmInputs_;
    // Something the snapshot holds changed since it was told last.
    bool snapshotDirty_ = false;
    kvelto::PanelSnapshot toldSnapshot_;
    // A port access failed since the last tick's end / as the seam told last.
    bool portFailed_ = false;
    quint8 lastGoodLines_ = 0; // what a failing port is taken to show
    // The port whose data lines the start found able to be inputs (0: none):
    // a read of it that finds them outputs (the port reset or made anew,
    // another program's control byte) gives the latch, not the loops.
    quint8 switchablePort_ = 0;
    int heldOutputTicks_ = 0; // ticks in a row whose read found them outputs
    bool portFailing_ = false;
};
