/*
 * Plays a history of steps against the real window, with a virtual port file as its wiring and a
 * stub as its SMS gateway, and checks after each tick and step that nothing was missed, invented
 * or lost. The constructor lays out a temporary folder with settings, configuration and port;
 * begin() then makes the first start, run() plays one step at a time, and finish() empties the
 * outbox and closes. Signals and log lines gathered from the window feed a second account of what
 * must hold (guard, alarm, loops at rest, messages handed over), which survives restarts and is
 * compared with the program. Time is the history's own clock, moved 100 ms a tick, and the first
 * broken rule ends the history through fail().
 */
#include "history.h"

#include "arming/attach_arming.h"
#include "common/codepage.h"
#include "conf/kvelto_conf.h"
#include "outbox/outbox.h"
#include "reports/trouble_watch.h"
#include "service/guard_record.h"
#include "service/settings_fields.h"
#include "support/log_reader.h"
#include "support/scripted_system.h"
#include "support/sent_messages.h"
#include "support/window_access.h"
#include "ui_mainform.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <rapidcheck.h>

#include <thread>

namespace kvelto::testing::histories
{

namespace
{

constexpr int Port = 3; // "$278"
// The port number goes in the high four bits and the register in the low ones, so port 3 gives
// 0x30 plus the register.
constexpr std::uint8_t ControlAddress = Port << 4 | lptio::REG_CONTROL;
constexpr std::uint8_t DataAddress = Port << 4 | lptio::REG_DATA;
const QByteArray RightCode = "731942";
// The suffix that marks a message sent once more. keyOf() takes it off so that a repeat counts for
// the same message, and checkMessages() lets marked ones go beyond the number handed over.
const QString RepeatMark = QStringLiteral(" (повтор)");
const QString AlwaysTrip = QStringLiteral("В режиме \"Всегда\" сработал ");
const QString StartDone = QStringLiteral("Начало соединения с сервером");

const char *kindName(StepKind kind)
{
    switch (kind) {
    case StepKind::Lines: return "Lines";
    case StepKind::Ticks: return "Ticks";
    case StepKind::Click: return "Click";
    case StepKind::Command: return "Command";
    case StepKind::Mode: return "Mode";
    case StepKind::Gateway: return "Gateway";
    case StepKind::Backoff: return "Backoff";
    case StepKind::Restart: return "Restart";
    case StepKind::Port: return "Port";
    case StepKind::Quiet: return "Quiet";
    }
    return "?";
}

// Takes the step's plain number, as do the two functions below, so one outside the enumeration
// prints as "?".
const char *commandName(int kind)
{
    switch (CommandKind(kind)) {
    case CommandKind::Disarm: return "disarm";
    case CommandKind::ArmAway: return "arm away";
    case CommandKind::ArmHome: return "arm home";
    case CommandKind::Trigger: return "trigger";
    }
    return "?";
}

const char *faultName(int fault)
{
    switch (PortFault(fault)) {
    case PortFault::Shrink: return "cut short";
    case PortFault::Grow: return "grown";
    case PortFault::Vanish: return "removed";
    case PortFault::Folder: return "a folder";
    case PortFault::Back: return "back as it was";
    case PortFault::BackReset: return "back made anew";
    }
    return "?";
}

const char *startName(int kind)
{
    switch (StartKind(kind)) {
    case StartKind::Inputs: return "inputs";
    case StartKind::Outputs: return "outputs";
    case StartKind::CannotSwitch: return "cannot switch (EPP box)";
    case StartKind::DriverFails: return "driver fails";
    }
    return "?";
}

// The name under which a message is counted in all the books. The last ten digits are enough:
// "9110000001" from the log and "79110000001" with a country digit give the same key. The text
// keeps its stamp, which tells two equal messages of different times apart.
QString keyOf(const QString &phone, QString text)
{
    if (text.endsWith(RepeatMark))
        text.chop(RepeatMark.size());
    return phone.right(10) + u'|' + text;
}

// Input 0..7 becomes "Вход1 " to "Вход8 ", the form searched for in the lines of tripped fire
// loops.
QString word(int input)
{
    return QStringLiteral("Вход%1 ").arg(input + 1);
}

// Only the low byte is printed, which matters for a restart step, whose number carries more above
// it: 0x052B prints as "0x2B".
std::string hex(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

} // namespace

// One set of counters for the whole process, so the figures add up over all histories. Nothing
// guards it against use from several threads.
Totals &totals()
{
    static Totals all;
    return all;
}

std::ostream &operator<<(std::ostream &os, const Step &step)
{
    os << kindName(step.kind);
    switch (step.kind) {
    case StepKind::Lines:
        // Zero is not "flip nothing" but "close all", as run() plays it.
        if (step.a == 0)
            os << " all closed";
        else
            os << " flip " << hex(step.a);
        break;
    case StepKind::Ticks: os << ' ' << step.a; break;
    case StepKind::Click: break;
    case StepKind::Command:
        os << ' ' << commandName(step.a)
           << (step.b == int(CodeGiven::Wrong)          ? " (wrong code)"
                      : step.b == int(CodeGiven::Right) ? " (right code)"
                                                        : " (right code after five wrong)");
        break;
    case StepKind::Mode: os << " input " << step.a + 1 << " = " << ModeText(step.b).toStdString(); break;
    case StepKind::Gateway:
        os << (step.a == int(GatewayMode::Up) ? " up" : step.a == int(GatewayMode::Down) ? " down" : " slow");
        break;
    case StepKind::Backoff: break;
    case StepKind::Quiet: os << " (loops closed, contacts open)"; break;
    case StepKind::Restart:
        os << (step.a ? " abrupt, " : " closed, ") << startName(step.b) << ", lines " << hex(step.c) << ", "
           << (step.c >> 8) % 40 << " ticks in a box";
        break;
    case StepKind::Port:
        os << ' ' << faultName(step.a);
        if (step.a == int(PortFault::Shrink) || step.a == int(PortFault::Grow))
            os << " (" << step.b << ')';
        break;
    }
    // After such a step an SMS exchange may still be under way when the next step begins, which
    // changes what a failure means.
    if (!step.settle)
        os << " (not settled)";
    return os;
}

std::ostream &operator<<(std::ostream &os, const Setup &setup)
{
    os << "modes";
    for (int mode : setup.modes)
        os << ' ' << ModeText(mode).toStdString();
    os << "; exit " << setup.exitDelay << " s, entry " << setup.entryDelay << " s, siren " << setup.sirenTime
       << " s; settle " << setup.settleSeconds << " s; lines at start " << hex(setup.linesAtStart) << "; sms";
    // Four groups of five digits, for arming, disarming, alarm and fire loop alarm; "10100" means
    // telephones 1 and 3.
    for (const auto &column : setup.smsTo) {
        os << ' ';
        for (bool on : column)
            os << (on ? '1' : '0');
    }
    os << "; home bypass " << (setup.homeBypass ? inputNumbers(setup.homeBypass).toStdString() : "none")
       << "; held arming told after " << setup.heldAfter << " s";
    return os;
}

// Prepares everything a start reads but opens no window; that is left to begin(). The order
// counts: the folder must be current before a file is written by its bare name, and the stub must
// run before its address is asked for.
History::History(const Setup &setup)
    : setup_(setup)
    , guard_([this] {
        // The guard over codes measures its lock by the history's clock, so ticks and the jumps of
        // passBackoff() bring its end nearer and real time does not.
        return access::CodeGuard::TimePoint(std::chrono::milliseconds(clock_.time.toMSecsSinceEpoch()));
    })
{
    if (!dir_.isValid())
        fail("no temporary folder");
    previousDir_ = QDir::currentPath();
    // The log, settings and configuration are opened by bare names, so the temporary folder must
    // be the current one. That is a setting of the whole process: two histories cannot live side
    // by side.
    QDir::setCurrent(dir_.path());
    if (!stub_.start())
        fail("stub gateway: " + stub_.error());
    // There is no window yet, so this only sets the stub's reply and waits for nothing.
    setGateway(GatewayMode::Up);
    gatewayHost_ = QString::fromStdString(stub_.hostPort());
    book_.add(QStringLiteral("owner"), RightCode);

    // The settings as the user saved them.
    TSettingsBytes settings = service::designBytes();
    // setField() answers with the reason for a refusal and with an empty text when it took the
    // value. A refused value ends the history here, before it could be played with other settings
    // than its setup prints.
    const auto set = [&](const QString &name, const QString &value) {
        const QString refused = service::setField(settings, name, value);
        if (!refused.isEmpty())
            fail(name.toStdString() + ": " + refused.toStdString());
    };
    set(QStringLiteral("LptPort"), QStringLiteral("$278"));
    set(QStringLiteral("TimeExit"), QString::number(setup.exitDelay));
    set(QStringLiteral("TimeIn"), QString::number(setup.entryDelay));
    set(QStringLiteral("TimeAlarm"), QString::number(setup.sirenTime));
    const char *columns[4] = {"SmsArming", "SmsDisarming", "SmsAlarm", "SmsAlwaysAlarm"};
    for (int n = 1; n <= 5; ++n) {
        set(QStringLiteral("Phone%1").arg(n), QStringLiteral("(91%1)000-000%1").arg(n));
        // Column c and telephone n make the field's name: c = 2 and n = 3 switch on "SmsAlarm3".
        for (int c = 0; c < 4; ++c)
            if (setup.smsTo[c][n - 1])
                set(QString::fromLatin1(columns[c]) + QString::number(n), QStringLiteral("on"));
    }
    for (int i = 0; i < 8; ++i)
        set(QStringLiteral("InpMode%1").arg(i + 1), ModeText(setup.modes[i]));
    QFile ini(QStringLiteral("Kvelto.ini"));
    if (!ini.open(QIODevice::WriteOnly)
        || ini.write(reinterpret_cast<const char *>(settings.data()), qsizetype(settings.size()))
            != qsizetype(settings.size()))
        fail("Kvelto.ini not written");
    ini.close();
    // The [arm_home] section is written only when some input is bypassed; without it command()
    // expects arming home to change nothing.
    QByteArray conf = "[arming]\nreport_held_after = " + QByteArray::number(setup.heldAfter) + "\n";
    if (setup.homeBypass)
        conf += "[arm_home]\nbypass = " + inputNumbers(setup.homeBypass).toUtf8() + "\n";
    QFile confFile(QString::fromLatin1(CONF_FILE_NAME));
    if (!confFile.open(QIODevice::WriteOnly) || confFile.write(conf) != conf.size()
        || !confFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail("Kvelto.conf not written");
    confFile.close();

    std::string error;
    // The test's end of the wires. startOnce() gives the program the same port.bin, so a level set
    // here is what the program reads, and an output it drives can be read back here.
    wiring_ = lptio::VirtualPortFile::Open(dir_.filePath(QStringLiteral("port.bin")).toStdString(), error);
    if (!wiring_)
        fail(error);
    totals().histories++;
}

// Apart from the constructor, so that the first start goes the same way as a restart, with the
// data lines already inputs and no ticks in a box.
void History::begin()
{
    start(StartKind::Inputs, setup_.linesAtStart, 0);
}

// The window goes first, since it uses the rest. Then the SMS workers are waited for while the
// stub still answers, and the writer while its folder exists. The former folder becomes current
// again at the end.
History::~History()
{
    dialogs_.onShow = nullptr;
    form_.reset();
    box_ = nullptr;
    waitForSmsWorkers(5000);
    recorder_.reset();
    writer_.waitUntilDone(10000);
    stub_.stop();
    QDir::setCurrent(previousDir_);
}

// Does not return: RC_FAIL throws. Callers rely on it and go on without a check, as the
// constructor does after a port file that did not open.
void History::fail(const std::string &what)
{
    std::string text = what + "\nlast lines of Kvelto.log:";
    for (const QString &line : recentLog_)
        text += "\n  " + line.toStdString();
    RC_FAIL(text);
}

// Asks the window, so the checks follow the mode it really has and not the one a step wanted.
quint8 History::mode(int input) const
{
    return form_->inputMode(input);
}

// Reads on from where the last call stopped, so a line is returned once only. A caller may still
// drop the result: the lines also go to unchecked_ for observe() and to recentLog_ for fail(), and
// the fate of messages is noted on the way.
QStringList History::newLogLines()
{
    QFile file(QStringLiteral("Kvelto.log"));
    QStringList texts;
    if (!file.open(QIODevice::ReadOnly) || !file.seek(logRead_))
        return texts;
    const QByteArray bytes = file.readAll();
    // A half-written line stays for the next call. In "ab\r\ncd" the last newline is at 3, so 4
    // bytes are taken and "cd" is read again later; with no newline at all, -1 + 1 = 0 takes
    // nothing.
    const qsizetype end = bytes.lastIndexOf('\n') + 1; // whole lines only
    logRead_ += end;
    static const QRegularExpression taken(QStringLiteral("^(\\d{10})  (.*)$"));
    static const QRegularExpression dropped(QStringLiteral("^Снято с очереди \\([^)]*\\): (\\d{10})  (.*)$"));
    for (QByteArray line : bytes.left(end).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // The log's own stamp fills the first 23 characters. A message's stamp, cut off elsewhere,
        // fills 20.
        const QString text = fromCp1251(line).mid(23);
        texts << text;
        recentLog_ << text;
        unchecked_ << text;
        if (text == QStringLiteral("Тревога"))
            totals().alarms++;
        else if (text.endsWith(QStringLiteral("в режиме \"Всегда\" снова под контролем")))
            totals().settledLoops++;
        // A line of ten digits, two spaces and a text is a message taken for sending; stop() needs
        // the latest one. A line of one dropped from the queue counts as given up, so that
        // checkMessages() and finish() do not miss it.
        if (const auto m = taken.match(text); m.hasMatch())
            lastTaken_ = keyOf(m.captured(1), m.captured(2));
        else if (const auto d = dropped.match(text); d.hasMatch())
            givenUp_[keyOf(d.captured(1), d.captured(2))]++;
    }
    while (recentLog_.size() > 60)
        recentLog_.removeFirst();
    return texts;
}

// Sets the port as the step wants it and starts the program on it. A start whose driver fails is
// followed at once by a good one, so a window is there when this returns.
void History::start(StartKind kind, quint8 lines, int boxTicks)
{
    // A program starts on a whole port file.
    mendPort(false);
    inputs_ = lines;
    // The latch gets the same levels as the wires, since a port that cannot switch its data lines
    // reads its latch. Either kind of port thus shows the step's lines.
    latch_ = lines;
    const StartKind port = kind == StartKind::DriverFails ? StartKind::Inputs : kind;
    bidirectional_ = port != StartKind::CannotSwitch;
    startedBidirectional_ = bidirectional_;
    wiring_->SetFlags(
        Port, bidirectional_ ? lptio::PORT_FLAG_PRESENT | lptio::PORT_FLAG_BIDIR : lptio::PORT_FLAG_PRESENT);
    // 0x2B has the direction bit 0x20 set, so the data lines are inputs, and the three output bits
    // too, which keeps siren and lamps off. 0x00 leaves the data lines outputs for the program to
    // switch.
    wiring_->Write(ControlAddress, port == StartKind::Inputs ? 0x2B : 0x00);
    wiring_->Write(DataAddress, latch_);
    wiring_->SetInputs(Port, inputs_);
    if (kind == StartKind::DriverFails)
        startOnce(StartKind::DriverFails, boxTicks); // ends at once; the next start follows
    // After a failed start this is the second one. The failed one leaves guarded_ as it was, so
    // this one must still take up the guard of the run before.
    startOnce(port, boxTicks);
}

// One start from first to last: builds the surroundings, makes the window, judges what it logged,
// sent and restored, then sets the books anew for the ticks to come. What the run before left is
// read first, because the start itself may rewrite those files.
void History::startOnce(StartKind kind, int boxTicks)
{
    totals().starts++;
    const bool guardedBefore = guarded_;
    const bool homeBefore = guarded_ && armedAs_ == ArmMode::Home;
    // What the run before left in Kvelto.state: an alarm, or the entry delay
    // a door starts in one, is taken up again by the loops still open.
    const std::optional<service::GuardRecord> recordBefore
        = service::parseGuardRecord(fileBytes(QString::fromLatin1(service::STATE_FILE_NAME)));
    // The entry delay and the alarm states stand at the top of the numbering, so one comparison
    // covers them. With no readable record it is false, and open fire loops are expected to be
    // held.
    const bool alarmBefore = recordBefore && recordBefore->state >= stEntryDelay;
    const QByteArray outboxBefore = fileBytes(QStringLiteral("Kvelto.outbox"));
    // Takes what the run before still wrote, so that the search below sees this start's lines
    // only.
    newLogLines();
    const int handedBefore = handedTotal_;
    handedAtStart_.clear();

    Environment env;
    env.clock = &clock_;
    env.dialogs = &dialogs_;
    env.gateway = GatewaySettings::at(gatewayHost_);
    env.gateway.exchangeTimeoutMs = 200; // a slow gateway is one slower than this
    env.alwaysSettleSeconds = setup_.settleSeconds;
    std::string error;
    if (kind == StartKind::DriverFails) {
        lptio::TScript script; // a system of the NT family without the device
        script.ManagerRefused = true;
        env.portSystem = std::make_unique<lptio::ScriptedSystem>(script);
        totals().failedStarts++;
    } else {
        env.portSystem = lptio::MakeVirtualSystem(
            dir_.filePath(QStringLiteral("port.bin")).toStdString(), error, [this] { return portClock(); });
        if (!env.portSystem)
            fail(error);
    }
    // Must exist before the window is made, as the window's attach call below hooks it to the
    // panel.
    recorder_ = std::make_unique<service::StateRecorder>(
        writer_, dir_.filePath(QString::fromLatin1(service::STATE_FILE_NAME)), true);
    env.attach = [this](TForm1 &window) {
        starting_ = &window;
        QObject::connect(&window, &TForm1::smsQueued, [this](const QString &phone, const QString &msg) {
            // One message goes into several books: handed_ with its stamp, for the whole history;
            // handedInStep_ without it, for one step or tick; handedAtStart_ only while starting_
            // is set, that is until the window's constructor returns.
            handed_[keyOf(telephoneDigits(phone), msg)]++;
            handedInStep_ << telephoneDigits(phone).right(10) + u'|' + msg.mid(20);
            handedTotal_++;
            if (starting_)
                handedAtStart_ << msg.mid(20);
        });
        // Changes are only collected here. The signal does not tell what caused them, so they wait
        // for absorbChanges(), whose caller knows.
        QObject::connect(&window.panel(), &AlarmPanel::securityStateChanged,
            [this](quint8 from, quint8 to) { changes_.emplace_back(from, to); });
        auto queue = std::make_unique<outbox::Outbox>(window.panel(), writer_, clock_,
            dir_.filePath(QStringLiteral("Kvelto.outbox")), outbox::OutboxSettings{});
        // The panel takes ownership of the queue in the next line; this pointer is valid only as
        // long as the window and is cleared wherever the window is destroyed.
        box_ = queue.get();
        window.panel().setSmsQueue(std::move(queue));
        new reports::TroubleWatch(window.panel(), clock_, {.gatewayDownMinutes = 1});
        recorder_->attach(window.panel());
        // Armed home and the held arming, from Kvelto.conf, as the program attaches them.
        const arming::AttachedArming arming
            = arming::attachArming(window.panel(), KveltoConf::load(dir_.path()), clock_);
        if (!arming.refused.isEmpty())
            startTroubles_ << arming.refused;
    };
    // A modal box lets the tick run while it waits for OK.
    dialogs_.onShow = [this, boxTicks, outboxBefore] {
        // A box shown before the timer runs has no ticks behind it, so there is nothing to play.
        if (!starting_->Timer1.isActive())
            return;
        totals().boxStarts++;
        const int handed = handedTotal_;
        for (int i = 0; i < boxTicks; ++i) {
            clock_.time = clock_.time.addMSecs(100);
            starting_->Timer1Timer();
        }
        // A change of the outbox file could still be on its way to the disk; without this wait the
        // comparison below would miss it.
        writer_.waitUntilDone(10000);
        // Troubles are collected and not failed on the spot, because fail() throws and this code
        // runs inside the window's constructor. They are reported once it has returned.
        if (handedTotal_ != handed)
            startTroubles_ << QStringLiteral("a message was handed over while a start-up box was open");
        if (starting_->SecurityState != stDisarmed)
            startTroubles_
                << QStringLiteral("state %1 while a start-up box was open").arg(starting_->SecurityState);
        if (fileBytes(QStringLiteral("Kvelto.outbox")) != outboxBefore)
            startTroubles_ << QStringLiteral("Kvelto.outbox changed while a start-up box was open");
    };
    // The whole start-up runs within this call, with the attach call and any box. Afterwards
    // starting_ is cleared, so later messages no longer count as the start's, and the box handler,
    // which uses that pointer, is taken off.
    form_ = std::make_unique<TForm1>(std::move(env));
    starting_ = nullptr;
    dialogs_.onShow = nullptr;
    if (!startTroubles_.isEmpty())
        fail(startTroubles_.join(u'\n').toStdString());

    // Nothing of a start that has not finished is an alarm, an arming, a
    // disarm or a trouble.
    static const QRegularExpression judged(
        QStringLiteral("^(Тревога$|Ставим под охрану$|Снятие с охраны$|Охрана включена$|Нарушение "
                       "шлейфов$|Порт |В режиме |Сработал вход)"));
    for (const QString &line : newLogLines()) {
        if (judged.match(line).hasMatch())
            fail("a start that had not finished logged \"" + line.toStdString() + "\"");
        // The start is finished with this line; what follows it in the log is not judged here.
        if (line == StartDone)
            break;
    }
    // A guard armed home says so in its message, while the bypass is set.
    const QString restoredGuard = QStringLiteral(" Охрана восстановлена после перезапуска");
    // The message may then carry an addition from " (дома" to the closing bracket. The plain text
    // is accepted as well, and any other message from a start is a failure.
    const bool restoredHome = homeBefore && setup_.homeBypass;
    for (const QString &msg : handedAtStart_)
        if (msg != restoredGuard
            && !(restoredHome && msg.startsWith(restoredGuard + QStringLiteral(" (дома"))
                && msg.endsWith(u')')))
            fail("a start handed over \"" + msg.toStdString() + "\"");

    if (kind == StartKind::DriverFails) {
        // Such a start must end by itself and leave no trace: no message, and an outbox file equal
        // byte for byte to the one before.
        if (!form_->terminatedAtStart())
            fail("a start without its driver did not end");
        if (handedTotal_ != handedBefore)
            fail("a start without its driver handed over a message");
        writer_.waitUntilDone(10000);
        if (fileBytes(QStringLiteral("Kvelto.outbox")) != outboxBefore)
            fail("a start without its driver changed Kvelto.outbox");
        // The program ends without its close; the service manager starts it again.
        form_.reset();
        box_ = nullptr;
        waitForSmsWorkers(5000);
        recorder_.reset();
        changes_.clear();
        return;
    }

    form_->Timer1.stop(); // the history is the clock of the tick
    // The guard a restart interrupted is taken up again, and only that, in
    // the mode it had while the home bypass is set.
    if (form_->SecurityState != (guardedBefore ? stArmed : stDisarmed))
        fail(std::string("started in state ") + std::to_string(form_->SecurityState)
            + (guardedBefore ? " though the premises were guarded" : " though they were not guarded"));
    const ArmMode restored = homeBefore && setup_.homeBypass ? ArmMode::Home : ArmMode::Away;
    if (form_->armMode() != restored)
        fail(std::string("a guard armed ") + (homeBefore ? "home" : "away") + " was taken up "
            + (form_->armMode() == ArmMode::Home ? "home" : "away"));
    if (guardedBefore)
        totals().restoredGuards++;
    // Empties the list of changes before the books are set below, as it may touch the same fields.
    absorbChanges(true, QStringLiteral("a restart"));
    armedAs_ = restored;
    alarmRunning_ = false;
    raisedThisAlarm_.fill(false);
    closedRun_.fill(0);
    lines_ = readNow();
    // What the program may still hold from an earlier read if the port fails next; after a start
    // that is one reading.
    heldLines_ = {lines_};
    // A fire loop open now falls under one of two opposite rules. With input 4 open (0x08) after a
    // quiet stop it must stay silent until it has closed; after a stop in an alarm it must raise
    // the alarm again at the first tick.
    for (int i = 0; i < 8; ++i) {
        prevOpen_[i] = lineOpen(i);
        openSinceStart_[i] = prevOpen_[i] && mode(i) == imAlways && !alarmBefore;
        mustRaise_[i] = prevOpen_[i] && mode(i) == imAlways && alarmBefore;
    }
    sirenLeft_ = 0;
    sinceChirp_ = 0;
    portTold_ = false;
    wholeTicks_ = 0;
    armingBegan_ = {};
    heldTold_ = false;
    heldEndsDue_.clear();
    // The start's own lines have been judged above and must not reach observe() with the first
    // tick.
    unchecked_.clear();
}

// Ends the run with or without the window's close. It returns only when workers and writer have
// finished, so the next start finds the files complete.
void History::stop(bool abrupt)
{
    if (!form_)
        return;
    newLogLines();
    // The message in flight may have reached the gateway without its answer
    // reaching the outbox: it may go once more after the restart.
    if (form_->SMSMode == smMessage && !lastTaken_.isEmpty())
        allowance_[lastTaken_]++;
    if (!abrupt)
        form_->close();
    form_.reset();
    box_ = nullptr;
    waitForSmsWorkers(5000);
    recorder_.reset();
    if (!writer_.waitUntilDone(10000))
        fail("the writer did not finish");
    newLogLines();
    // Changes made while closing are dropped and not absorbed, so guarded_ and armedAs_ keep what
    // held before the stop, which startOnce() compares with.
    changes_.clear();
}

// Plays the collected changes, in order, into the account of guard and alarm. "permitted" says
// whether the cause may end an alarm; "arming" is the mode an arming begun by this cause gets.
void History::absorbChanges(bool permitted, const QString &cause, bool inTick, ArmMode arming)
{
    for (const auto &[from, to] : changes_) {
        // Each arming is one of its own, however soon another follows.
        if (from == stExitDelay) {
            // If the delay had been reported, its end must be reported too: as completed when it
            // led to armed, as cancelled when it led anywhere else.
            if (heldTold_)
                heldEndsDue_ << (to == stArmed ? QStringLiteral("Задержанная постановка на охрану завершена")
                                               : QStringLiteral("Задержанная постановка на охрану отменена"));
            heldTold_ = false;
            armingBegan_ = {};
        }
        if (to == stExitDelay)
            armingBegan_ = clock_.time;
        if (from == 0)
            continue; // the start's own
        if (to == stDisarmed) {
            if (alarmRunning_ && !permitted)
                fail("an alarm ended without a click, a command with the right code or a contact closing ("
                    + cause.toStdString() + ")");
            if (alarmRunning_)
                totals().disarmsInAlarm++;
            alarmRunning_ = false;
            raisedThisAlarm_.fill(false);
            guarded_ = false;
            armedAs_ = ArmMode::Away;
            // A disarm outside a tick reads the lines as they are now: a
            // fire loop open then is held again, whatever the ticks saw;
            // and what it read is what a failing port may hold.
            if (!inTick) {
                for (int i = 0; i < 8; ++i)
                    if ((readNow() >> i) & 1)
                        closedRun_[i] = 0;
                if (!heldLines_.contains(readNow()))
                    heldLines_ << readNow();
            }
        } else if (to == stExitDelay || to == stArmed) {
            guarded_ = true;
            // The mode is fixed when the exit delay begins. The later change to armed comes with
            // another cause, usually a tick, and must not overwrite it.
            if (from == stDisarmed && to == stExitDelay) {
                armedAs_ = arming;
                if (arming == ArmMode::Home)
                    totals().homeArmingsBegun++;
            }
        }
        // This also holds for a fire alarm raised while disarmed: an alarm then runs although
        // guarded_ stays false.
        if (isAlarmState(to))
            alarmRunning_ = true;
    }
    changes_.clear();
}

// Plays one tick of 100 ms and checks it. State, bypass and permitted readings are taken before
// it, since the tick may change them; the loop history is brought up to date after the checks,
// which need the values of the tick before.
void History::tick()
{
    const quint8 stateBefore = form_->SecurityState;
    const quint8 outBefore = leftOut();
    const QList<quint8> allowed = allowedLines();
    const bool broken = portFile_ != PortFile::Whole;
    handedInStep_.clear(); // what the watches look at is this tick's
    clock_.time = clock_.time.addMSecs(100);
    form_->Timer1Timer();
    totals().ticks++;
    if (broken)
        totals().portFailingTicks++;
    const QStringList lines = newLogLines();
    checkPortTick(allowed, broken, lines);
    QStringList trips;
    for (const QString &line : lines)
        if (line.startsWith(AlwaysTrip))
            trips << line.mid(AlwaysTrip.size());
    // Tells whether this tick's log names the input among the fire loops that tripped.
    const auto tripped = [&](int input) {
        return std::any_of(
            trips.begin(), trips.end(), [&](const QString &t) { return t.contains(word(input)); });
    };

    bool contactClosing = false; // a key switch or disarming contact read open at the tick before
    for (int i = 0; i < 8; ++i)
        if ((mode(i) == imMode || mode(i) == imDisarm) && prevOpen_[i] && !lineOpen(i))
            contactClosing = true;
    for (int i = 0; i < 8; ++i) {
        const bool open = lineOpen(i);
        // No loop goes deaf: a fire loop that has rested closed for the
        // settling time, and has not raised the alarm that runs, alarms when
        // it opens.
        if (mode(i) == imAlways && open && closedRun_[i] >= setup_.settleSeconds * 10 && !raisedThisAlarm_[i]
            && !tripped(i))
            fail("fire loop " + std::to_string(i + 1) + " opened after resting closed for "
                + std::to_string(closedRun_[i]) + " ticks and raised no alarm");
        // The cold-start latch holds: a fire loop open at start alarms only
        // once it has closed.
        if (openSinceStart_[i] && open && tripped(i))
            fail("fire loop " + std::to_string(i + 1) + ", open since start, raised an alarm");
        // ... except after a restart that interrupted an alarm, which never
        // silences it: a fire loop still open raises it again at once.
        if (mustRaise_[i] && mode(i) == imAlways && open && !tripped(i))
            fail("fire loop " + std::to_string(i + 1)
                + ", open at a restart during an alarm, raised no alarm at the first tick");
        // Nor does a door: armed, one that opens trips, unless the tick
        // disarmed (whether it could is absorbChanges' to judge) or armed
        // home leaves it out.
        if (stateBefore == stArmed && mode(i) == imEntry && open && !prevOpen_[i]) {
            if ((outBefore >> i) & 1) {
                totals().bypassedOpenings++;
                continue;
            }
            if (armedAs_ == ArmMode::Home)
                totals().homeDoorOpenings++;
            // An opening door may start the entry delay, raise the alarm, or meet a disarm in the
            // same tick. The changes are searched and not the state, because one tick can pass
            // through several.
            if (std::none_of(changes_.begin(), changes_.end(), [](const auto &c) {
                    return c.second == stEntryDelay || c.second == stAlarm || c.second == stDisarmed;
                }))
                fail("door " + std::to_string(i + 1) + " opened while armed and tripped nothing");
        }
    }
    // Comes after the door check, which still needs the changes this call empties. Within a tick
    // only a closing contact may end an alarm.
    absorbChanges(contactClosing, QStringLiteral("a tick"), true);
    for (int i = 0; i < 8; ++i)
        if (mustRaise_[i] && tripped(i)) {
            totals().raisedAgain++;
            break;
        }
    // The duty to raise again holds for the first tick after a start only.
    mustRaise_.fill(false);
    // A read that the program could not take for sure starts a fire
    // loop's rest again.
    const bool unsure = broken || allowed.size() > 1;
    for (int i = 0; i < 8; ++i) {
        // Set after absorbChanges(), which clears these marks at a disarm, so a loop that trips in
        // the same tick as a disarm keeps its mark.
        if (tripped(i))
            raisedThisAlarm_[i] = true;
        const bool open = lineOpen(i);
        // Counts ticks at rest up to this one. With a settling time of 3 s a loop must alarm when
        // it opens after 30 closed ticks; one open or unsure tick starts the count from 0.
        closedRun_[i] = open || unsure ? 0 : closedRun_[i] + 1;
        openSinceStart_[i] = openSinceStart_[i] && open;
        prevOpen_[i] = open;
    }

    // The outputs: the data lines kept inputs, the panel told what the
    // port drives, and no siren out of an alarm.
    if (!broken) {
        const int control = wiring_->Control(Port);
        // Only the bits of 0x2B may be set, and a port that can switch must keep 0x20: 0x2B and
        // 0x23 pass, 0x0B does not.
        if ((control & ~0x2B) != 0 || (bidirectional_ && !(control & 0x20)))
            fail("control byte " + hex(control));
        // The siren bit works the other way round: set means silent. 0x2B therefore goes with a
        // silent siren on the panel and 0x23 with a sounding one.
        if (!(control & CONTROL_SIREN) != form_->outputs().siren)
            fail("control byte " + hex(control) + " and the panel's siren differ");
        lastControl_ = quint8(control);
    }
    if (form_->outputs().siren && !isAlarmState(form_->SecurityState))
        fail("the siren sounds in state " + std::to_string(form_->SecurityState));

    // The test stands in for the retry timer, since the time of the next attempt is given by the
    // history's clock. A time that is not valid means no retry is set.
    if (box_->retryAt().isValid() && clock_.time >= box_->retryAt())
        box_->retryDue();
    QCoreApplication::processEvents();
    newLogLines();
    observe(true);
}

// Takes all lines gathered since the last look and leaves none, so a line is judged once whichever
// method read it. run() calls it between ticks, when lines may arrive but no time passes.
void History::observe(bool atTick)
{
    const QStringList lines = std::exchange(unchecked_, {});
    checkSiren(lines, atTick);
    checkArming(lines);
    checkHeldArming(lines, atTick);
}

// Keeps its own count of the siren's time: the line "Тревога" sets it, a disarm clears it and each
// tick in an alarm takes one off. A siren time of 5 s makes 50 ticks.
void History::checkSiren(const QStringList &lines, bool atTick)
{
    const quint8 state = form_->SecurityState;
    if (lines.contains(QStringLiteral("Тревога"))) {
        sirenLeft_ = setup_.sirenTime * 10;
        sinceChirp_ = 0;
    }
    if (state == stDisarmed)
        sirenLeft_ = 0;
    if (!atTick || !isAlarmState(state) || sirenLeft_ <= 0)
        return;
    // Whether the port takes it or not: a failing port never silences it.
    const bool siren = form_->outputs().siren;
    if (state == stAlarm && !siren)
        fail("the siren is silent in an alarm " + std::to_string(sirenLeft_)
            + " ticks before its time is over");
    // In a fire alarm the siren sounds at intervals, so silence alone is no failure: nine silent
    // ticks in a row pass, the tenth fails.
    sinceChirp_ = siren ? 0 : sinceChirp_ + 1;
    if (state == stAlwaysAlarm && sinceChirp_ >= 10)
        fail("the siren has not chirped for a second in an alarm " + std::to_string(sirenLeft_)
            + " ticks before its time is over");
    --sirenLeft_;
}

void History::stepTicks(int count)
{
    for (int i = 0; i < count; ++i)
        tick();
}

void History::setInputs(quint8 inputs)
{
    inputs_ = inputs;
    // While the port file is broken the new levels are only remembered in inputs_ and nothing is
    // written to it.
    if (portFile_ == PortFile::Whole)
        wiring_->SetInputs(Port, inputs_);
    // A loop that has closed may have been seen closed (a disarm reads
    // the lines at once): it is no longer one open since start.
    for (int i = 0; i < 8; ++i)
        openSinceStart_[i] = openSinceStart_[i] && ((readNow() >> i) & 1);
}

void History::click()
{
    QTest::mouseClick(controlsOf(*form_)->ShapeProgMode, Qt::LeftButton);
    newLogLines();
    absorbChanges(true, QStringLiteral("a click"));
}

// Sends a command with its code as an outside client would, and checks both ways: a refused one
// must change nothing, an accepted one only what its kind may.
void History::command(CommandKind kind, CodeGiven code)
{
    // As the broker's and the web panel's commands come in: through the one
    // guard over codes, then the panel's calls.
    const quint8 stateBefore = form_->SecurityState;
    if (code == CodeGiven::RightAfterFiveWrong) {
        // If the guard is locked already its verdict is not "accepted" either, so this may be
        // played twice in a row.
        for (int i = 0; i < access::CodeGuard::WrongCodesBeforeLock; ++i)
            if (guard_.check(book_, QByteArray("0000")).verdict == access::CodeGuard::Verdict::Accepted)
                fail("a wrong code was taken");
        if (!guard_.locked())
            fail("five wrong codes in a row and no lock");
        totals().lockouts++;
    }
    const bool rightCode = code != CodeGiven::Wrong;
    const access::CodeGuard::Outcome outcome
        = guard_.check(book_, rightCode ? RightCode : QByteArray("0000"));
    const bool accepted = outcome.verdict == access::CodeGuard::Verdict::Accepted;
    // A right code may be turned away only by a lock, which can also stem from an earlier step. A
    // wrong one may be refused or locked out, but never accepted.
    if (accepted != rightCode && outcome.verdict != access::CodeGuard::Verdict::Locked)
        fail(rightCode ? "a right code was refused" : "a wrong code was taken");
    const QString source = QStringLiteral("MQTT, ") + outcome.holder;
    if (accepted) {
        switch (kind) {
        case CommandKind::Disarm: form_->panel().disarm(); break;
        case CommandKind::ArmAway: form_->panel().arm(ArmMode::Away); break;
        case CommandKind::ArmHome: form_->panel().arm(ArmMode::Home); break;
        case CommandKind::Trigger: form_->panel().raiseAlarm(source); break;
        }
    }
    const QStringList lines = newLogLines();
    // run() emptied handedInStep_ before the step, so a message found there was caused by this
    // command.
    if (!accepted && (form_->SecurityState != stateBefore || !handedInStep_.isEmpty()))
        fail("a command refused (wrong code or locked) changed something");
    if (kind == CommandKind::ArmHome && !setup_.homeBypass && form_->SecurityState != stateBefore)
        fail("armed home without a home bypass");
    // Only an accepted disarm may end an alarm; arming or a panic that ended one is a failure.
    absorbChanges(accepted && kind == CommandKind::Disarm, QStringLiteral("a command"), false,
        kind == CommandKind::ArmHome ? ArmMode::Home : ArmMode::Away);
    if (kind == CommandKind::Trigger)
        checkPanic(accepted, stateBefore, source, lines);
}

void History::setMode(int input, int mode)
{
    // The boxes are numbered one above the inputs: index 0, input 1, is ModeIn2, and index 7 is
    // ModeIn9.
    const std::array<QComboBox *, 8> boxes{controlsOf(*form_)->ModeIn2, controlsOf(*form_)->ModeIn3,
        controlsOf(*form_)->ModeIn4, controlsOf(*form_)->ModeIn5, controlsOf(*form_)->ModeIn6,
        controlsOf(*form_)->ModeIn7, controlsOf(*form_)->ModeIn8, controlsOf(*form_)->ModeIn9};
    if (!boxes[input]->isEnabled())
        return; // only while disarmed, as for the user
    boxes[input]->setEditText(ModeText(mode));
    form_->BitBtn2Click();
    // A loop given another mode is no longer the one open at start (as
    // "Отключен" has always ended its latch).
    if (this->mode(input) != imAlways)
        openSinceStart_[input] = false;
    newLogLines();
    absorbChanges(false, QStringLiteral("a mode chosen"));
}

void History::setGateway(GatewayMode mode)
{
    if (form_)
        waitIdle(); // no exchange runs while the gateway changes
    test::StubReply reply;
    reply.body = "OK";
    if (mode == GatewayMode::Down)
        reply.kind = test::StubReply::Kind::Close; // closes without a word: not sent
    // The stub still answers, but after 400 ms against the program's 200: the gateway has the
    // message and the program does not know. checkMessages() counts it as sent but not as
    // answered, so it must still be in the outbox.
    if (mode == GatewayMode::Slow)
        reply.delay = std::chrono::milliseconds(400); // past the exchange time-out
    stub_.setReply(reply);
    gateway_ = mode;
}

// Jumps to the time of the next attempt without ticks in between, and never sets the clock back.
// With no retry set it does nothing.
void History::passBackoff()
{
    if (!box_->retryAt().isValid())
        return;
    if (clock_.time < box_->retryAt())
        clock_.time = box_->retryAt();
    box_->retryDue();
}

// Nothing moves any more: no exchange, no busy sender, no write pending and no message the outbox
// could hand on now. Messages waiting for a retry may still be there.
bool History::idle() const
{
    return form_->SMSMode == smIdle && !form_->SMSSend1->busy() && writer_.isDone(UINT64_MAX)
        && !box_->canTake();
}

void History::waitIdle()
{
    // A storm of messages takes a while to go; what must not happen is a
    // wait in which nothing moves.
    QElapsedTimer still;
    still.start();
    std::size_t requests = stub_.requestCount();
    int waiting = box_->waiting();
    while (!idle()) {
        // The 20 s limit, in real time, runs from the last movement and not from the beginning, so
        // a long queue may take longer in all as long as requests or the waiting count change.
        if (stub_.requestCount() != requests || box_->waiting() != waiting) {
            requests = stub_.requestCount();
            waiting = box_->waiting();
            still.restart();
        }
        if (still.elapsed() > 20000)
            fail("the gateway's exchanges and the writer came to no rest and nothing moved for 20 s (a "
                 "message "
                 "left waiting?)");
        // Answers come back through the event loop, so it must be served here; the short sleep
        // after it leaves the processor to the worker and writer threads.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    QCoreApplication::processEvents();
    newLogLines();
}

// Compares what was handed over with what the gateway got and, once all is at rest, with the
// outbox file. Before that a message may be between the two, and only the rules on sending are
// checked.
void History::checkMessages(bool settled)
{
    QHash<QString, int> unmarked;
    QHash<QString, int> answered;
    const std::vector<test::StubRequest> requests = stub_.requests();
    const std::vector<test::StubReply> replies = stub_.replies();
    // Request and reply belong together by their index; a request that has no reply yet is left
    // for a later call.
    for (std::size_t i = 0; i < requests.size() && i < replies.size(); ++i) {
        const auto message = sentMessage(requests[i].target);
        if (!message || replies[i].kind != test::StubReply::Kind::Answer)
            continue; // not a message, or refused: not sent
        const QString key = keyOf(message->phones, message->text);
        if (!handed_.contains(key))
            fail("the gateway got \"" + key.toStdString() + "\", which nobody handed over");
        if (!message->text.endsWith(RepeatMark))
            unmarked[key]++;
        if (replies[i].delay.count() == 0)
            answered[key]++;
    }
    // None sent twice, but for a repeat marked as one, or the one in
    // flight when a restart came.
    for (auto it = unmarked.begin(); it != unmarked.end(); ++it)
        if (it.value() > handed_.value(it.key()) + allowance_.value(it.key()))
            fail("\"" + it.key().toStdString() + "\" sent " + std::to_string(it.value()) + " times unmarked");
    if (!settled)
        return;
    // The outbox file holds every message not yet answered, and no other.
    QHash<QString, int> stored;
    // Repeats are stored under the key of their message, so the file can be set against handed_
    // directly.
    for (const outbox::StoredSms &sms :
        outbox::decodeOutbox(fileBytes(QStringLiteral("Kvelto.outbox"))).messages)
        stored[keyOf(telephoneDigits(sms.phoneText), sms.msg)]++;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (it.value() > handed_.value(it.key()))
            fail("Kvelto.outbox holds \"" + it.key().toStdString() + "\" more often than it was handed over");
    // The least the file must hold: of 3 handed over, with 1 answered and 1 given up, at least 1
    // must be stored.
    for (auto it = handed_.begin(); it != handed_.end(); ++it)
        if (stored.value(it.key()) < it.value() - answered.value(it.key()) - givenUp_.value(it.key()))
            fail("\"" + it.key().toStdString() + "\" is neither answered nor in Kvelto.outbox");
}

bool History::stormy() const
{
    // An arming and a disarming contact both closed arm and disarm at every
    // tick, with their messages each time: a history that has made this many
    // has been checked through a storm, and more of it costs time alone.
    return handedTotal_ > 1500;
}

// Plays one step, lets things settle if the step says so, and then checks log and messages.
// Numbers out of range are cut down for commands and inputs, so such a step still plays.
void History::run(const Step &step)
{
    totals().steps++;
    handedInStep_.clear();
    switch (step.kind) {
    case StepKind::Lines: setInputs(step.a == 0 ? 0 : inputs_ ^ quint8(step.a)); break;
    case StepKind::Quiet: {
        // Contacts act when they close, so they rest open, while loops and doors rest closed. With
        // contacts on inputs 1 and 8 only, the levels are 0x81.
        quint8 contacts = 0;
        for (int i = 0; i < 8; ++i)
            if (mode(i) == imMode || mode(i) == imArm || mode(i) == imDisarm)
                contacts |= quint8(1u << i);
        setInputs(contacts);
        break;
    }
    case StepKind::Ticks: stepTicks(step.a); break;
    case StepKind::Click: click(); break;
    case StepKind::Command: command(CommandKind(step.a & 3), CodeGiven(step.b % 3)); break;
    case StepKind::Mode: setMode(step.a & 7, step.b); break;
    case StepKind::Gateway: setGateway(GatewayMode(step.a)); break;
    case StepKind::Backoff: passBackoff(); break;
    case StepKind::Restart:
        // The old run must be ended completely before the new one starts, as both use the same
        // files and the same members.
        stop(step.a != 0);
        start(StartKind(step.b), quint8(step.c), (step.c >> 8) % 40);
        break;
    case StepKind::Port: breakPort(PortFault(step.a), step.b); break;
    }
    if (step.settle)
        waitIdle();
    else
        QCoreApplication::processEvents();
    newLogLines();
    // The lines are read just before, so what settling brought is judged with this step and not
    // with the next one.
    observe(false);
    checkMessages(step.settle);
}

// Brings the gateway back and lets the outbox drain, jumping from one retry to the next. The 500
// rounds bound a queue that is retried for ever; it then fails below as not empty.
void History::finish()
{
    setGateway(GatewayMode::Up);
    for (int round = 0; round < 500 && !box_->messages().isEmpty(); ++round) {
        waitIdle();
        if (box_->messages().isEmpty())
            break;
        // With no retry set and nothing to hand on, a further round would change nothing: the
        // messages are stuck.
        if (!box_->retryAt().isValid() && !box_->canTake())
            fail("messages wait in the outbox and nothing will send them");
        passBackoff();
    }
    waitIdle();
    if (!box_->messages().isEmpty())
        fail("the outbox did not empty with the gateway up");
    checkMessages(true);
    // Not one lost: every message handed over reached the gateway.
    QHash<QString, int> reached;
    const std::vector<test::StubRequest> requests = stub_.requests();
    const std::vector<test::StubReply> replies = stub_.replies();
    for (std::size_t i = 0; i < requests.size() && i < replies.size(); ++i) {
        const auto message = sentMessage(requests[i].target);
        if (!message || replies[i].kind != test::StubReply::Kind::Answer)
            continue;
        // Late answers and marked repeats count too, because the question here is only whether the
        // message arrived, not how often.
        reached[keyOf(message->phones, message->text)]++;
        totals().deliveries++;
        if (message->text.endsWith(RepeatMark))
            totals().repeats++;
    }
    // Arrived and given up together must cover the number handed over; more is allowed, as a
    // repeat adds to it.
    for (auto it = handed_.begin(); it != handed_.end(); ++it)
        if (reached.value(it.key()) + givenUp_.value(it.key()) < it.value())
            fail("\"" + it.key().toStdString() + "\" never reached the gateway");
    totals().messages += handedTotal_;
    if (stormy())
        totals().stormy++;
    // A last orderly close; reading the file after it shows that closing wrote nothing back into
    // the outbox.
    stop(false);
    if (!outbox::decodeOutbox(fileBytes(QStringLiteral("Kvelto.outbox"))).messages.isEmpty())
        fail("Kvelto.outbox not empty after the close");
}

} // namespace kvelto::testing::histories
