#pragma once
// The main window and the controller behind it. One class, its methods kept
// in files by concern: form_startup.cpp (start and close), form_log.cpp (event
// log), form_tick.cpp (the 100 ms tick), form_arming.cpp, form_alarms.cpp,
// form_port.cpp (port lines and search), form_dispatch.cpp (SMS),
// form_settings.cpp (settings binding) and form_signals.cpp (what features
// beyond the window are told of the controller).

#include "lptio.h"
#include "rules.h"
#include "seams.h"
#include "smssend.h"
#include "settings_file.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <deque>
#include <memory>

class QColor;
class QComboBox;

namespace Ui
{
class TForm1;
}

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

    // --- event log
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
    // One read of the data register: bit i is the line of input i+1.
    quint8 readDataLines();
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

    // --- alarms and outputs
    void SetAnxiety();
    void Anxiety();

    // --- SMS notification, balance and test message
    // Hands a message for the telephone field's text to the gateway; returns
    // at once, the message goes out when the gateway is free.
    void SendSMS(const QString &PhoneText, const QString &Msg);
    void GetBalance();
    void BitBtn1Click();
    static QString CheckPhones(const QString &PhoneText);
    void LabelBalansDblClick();
    void Label9Click(QObject *Sender);
    void SMSSend1DoneString(kvelto::TSMSSend *Sender, const QByteArray &Result);
    void SMSSend1Error(kvelto::TSMSSend *Sender);
    // Which gateway request is pending (kvelto::TSMSMode).
    quint8 SMSMode = kvelto::smIdle;
    // Messages handed to SendSMS and not yet given to the gateway.
    int smsWaiting() const { return int(smsQueue_.size()); }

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

    // --- what features beyond the window may read (form_signals.cpp)
    // The caption of the state indicator for a state: "Без охраны" ... "Тревога".
    static QString stateWords(quint8 state);
    // The mode of input 0..7 by its box's text (kvelto::TInputMode).
    quint8 inputMode(int input) const;
    // Bit i: input i+1 as the last tick read it (1 open) / latched.
    quint8 inputLines() const { return shownLines_; }
    quint8 inputLatches() const { return shownLatches_; }
    // The outputs as the last tick drove them.
    bool sirenOn() const { return shownOutputs_[0]; }
    bool redOn() const { return shownOutputs_[1]; }
    bool greenOn() const { return shownOutputs_[2]; }
    QString countdownText() const;
    QString balanceText() const;

    Ui::TForm1 *form() const { return ui.get(); }
    QTimer Timer1;
    std::unique_ptr<kvelto::TSMSSend> SMSSend1;

signals:
    // Every call of SendSMS, in call order, as the controller made it.
    void smsQueued(const QString &PhoneText, const QString &Msg);

    // The seam for features beyond the window. All are emitted on the
    // user-interface thread; a slot connected directly runs before the
    // controller goes on, so it must be quick and must not wait.
    // SecurityState has just changed; nothing else of the change has happened
    // since the assignment.
    void securityStateChanged(quint8 from, quint8 to);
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

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void bindEvents();
    void bindPortSelection();
    // The mode box of input 0..7 (ModeIn2..ModeIn9).
    QComboBox *modeBox(int input) const;
    void setLogColour(const QColor &colour);
    void writeLogFile(const QString &line);
    void showBox(kvelto::BoxKind kind, const QString &title, const QString &text);
    QDateTime now() const;
    void setUpDispatch(const QString &gatewayHost);
    bool smsPending() const;
    void sendNextSMS();
    void startMessage(const QString &PhoneText, const QString &Msg);
    void copyAccount();
    void logUnsentMessages();

    // --- controller internals (form_tick, form_arming, form_alarms)
    // The SMS page's columns: arming complete, disarmed, alarm, "Всегда" alarm.
    enum class SmsColumn { Arming, Disarming, Alarm, AlwaysAlarm };
    // Sends LogStamp + words to every telephone ticked in the column, 1..5.
    void notifyColumn(SmsColumn column, const QString &words);
    void bindArming();
    // The line of input 0..7: as this tick read it, or read now outside a tick.
    bool lineOpen(int input);
    void exitDelayStage();
    void alwaysAlarmStage();
    void entryDelayStage();
    void reportEntryInputs();
    // Shows and counts down the siren time; true while some is left.
    bool sirenCountdown();
    void outputStage();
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

    std::unique_ptr<Ui::TForm1> ui;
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
    bool inTick_ = false;
    qint64 shownSecond_ = -1; // of the date caption
    bool terminated_ = false;
    bool closed_ = false;
    // Lines the log file missed since writing it last worked.
    int logLinesLost_ = 0;
    struct PendingSms {
        QString phoneText;
        QString msg;
    };
    std::deque<PendingSms> smsQueue_;
    // The one settings record of the run, and how the load went.
    kvelto::TSettingsRecord settings_;
    kvelto::TLoadKind settingsLoad_ = kvelto::TLoadKind::Missing;
    QString settingsLoadReason_;
    bool settingsSaved_ = false;
    // What the seam told last.
    quint8 shownLines_ = 0;
    bool linesShown_ = false;
    quint8 shownLatches_ = 0;
    std::array<bool, 3> shownOutputs_{};
    bool outputsShown_ = false;
    QString shownCountdown_;
};
