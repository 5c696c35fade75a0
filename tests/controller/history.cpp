#include "history.h"

#include "common/codepage.h"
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
constexpr std::uint8_t ControlAddress = Port << 4 | lptio::REG_CONTROL;
constexpr std::uint8_t DataAddress = Port << 4 | lptio::REG_DATA;
const QByteArray RightCode = "731942";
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

QString keyOf(const QString &phone, QString text)
{
    if (text.endsWith(RepeatMark))
        text.chop(RepeatMark.size());
    return phone.right(10) + u'|' + text;
}

bool isAlarmState(quint8 state)
{
    return state == stAlarm || state == stAlwaysAlarm;
}

QString word(int input)
{
    return QStringLiteral("Вход%1 ").arg(input + 1);
}

std::string hex(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

} // namespace

Totals &totals()
{
    static Totals all;
    return all;
}

std::ostream &operator<<(std::ostream &os, const Step &step)
{
    os << kindName(step.kind);
    switch (step.kind) {
    case StepKind::Lines: os << " flip " << hex(step.a); break;
    case StepKind::Ticks: os << ' ' << step.a; break;
    case StepKind::Click: break;
    case StepKind::Command:
        os << (step.a ? " arm" : " disarm") << (step.b ? " (right code)" : " (wrong code)");
        break;
    case StepKind::Mode: os << " input " << step.a + 1 << " = " << ModeText(step.b).toStdString(); break;
    case StepKind::Gateway:
        os << (step.a == int(GatewayMode::Up) ? " up" : step.a == int(GatewayMode::Down) ? " down" : " slow");
        break;
    case StepKind::Backoff: break;
    case StepKind::Restart:
        os << (step.a ? " abrupt, " : " closed, ") << startName(step.b) << ", lines " << hex(step.c) << ", "
           << (step.c >> 8) % 40 << " ticks in a box";
        break;
    }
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
    for (const auto &column : setup.smsTo) {
        os << ' ';
        for (bool on : column)
            os << (on ? '1' : '0');
    }
    return os;
}

History::History(const Setup &setup)
    : setup_(setup)
{
    if (!dir_.isValid())
        fail("no temporary folder");
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    if (!stub_.start())
        fail("stub gateway: " + stub_.error());
    setGateway(GatewayMode::Up);
    gatewayHost_ = QString::fromStdString(stub_.hostPort());
    book_.add(QStringLiteral("owner"), RightCode);

    // The settings as the user saved them.
    TSettingsBytes settings = service::designBytes();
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

    std::string error;
    wiring_ = lptio::VirtualPortFile::Open(dir_.filePath(QStringLiteral("port.bin")).toStdString(), error);
    if (!wiring_)
        fail(error);
    totals().histories++;
}

void History::begin()
{
    start(StartKind::Inputs, setup_.linesAtStart, 0);
}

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

void History::fail(const std::string &what)
{
    std::string text = what + "\nlast lines of Kvelto.log:";
    for (const QString &line : recentLog_)
        text += "\n  " + line.toStdString();
    RC_FAIL(text);
}

quint8 History::effectiveLines() const
{
    return bidirectional_ ? inputs_ : latch_;
}

quint8 History::mode(int input) const
{
    return form_->inputMode(input);
}

QStringList History::newLogLines()
{
    QFile file(QStringLiteral("Kvelto.log"));
    QStringList texts;
    if (!file.open(QIODevice::ReadOnly) || !file.seek(logRead_))
        return texts;
    const QByteArray bytes = file.readAll();
    const qsizetype end = bytes.lastIndexOf('\n') + 1; // whole lines only
    logRead_ += end;
    static const QRegularExpression taken(QStringLiteral("^(\\d{10})  (.*)$"));
    static const QRegularExpression dropped(QStringLiteral("^Снято с очереди \\([^)]*\\): (\\d{10})  (.*)$"));
    for (QByteArray line : bytes.left(end).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QString text = fromCp1251(line).mid(23);
        texts << text;
        recentLog_ << text;
        if (text == QStringLiteral("Тревога"))
            totals().alarms++;
        else if (text.endsWith(QStringLiteral("в режиме \"Всегда\" снова под контролем")))
            totals().settledLoops++;
        if (const auto m = taken.match(text); m.hasMatch())
            lastTaken_ = keyOf(m.captured(1), m.captured(2));
        else if (const auto d = dropped.match(text); d.hasMatch())
            givenUp_[keyOf(d.captured(1), d.captured(2))]++;
    }
    while (recentLog_.size() > 60)
        recentLog_.removeFirst();
    return texts;
}

void History::start(StartKind kind, quint8 lines, int boxTicks)
{
    inputs_ = lines;
    latch_ = lines;
    const StartKind port = kind == StartKind::DriverFails ? StartKind::Inputs : kind;
    bidirectional_ = port != StartKind::CannotSwitch;
    wiring_->SetFlags(
        Port, bidirectional_ ? lptio::PORT_FLAG_PRESENT | lptio::PORT_FLAG_BIDIR : lptio::PORT_FLAG_PRESENT);
    wiring_->Write(ControlAddress, port == StartKind::Inputs ? 0x2B : 0x00);
    wiring_->Write(DataAddress, latch_);
    wiring_->SetInputs(Port, inputs_);
    if (kind == StartKind::DriverFails)
        startOnce(StartKind::DriverFails, boxTicks); // ends at once; the next start follows
    startOnce(port, boxTicks);
}

void History::startOnce(StartKind kind, int boxTicks)
{
    totals().starts++;
    const bool guardedBefore = guarded_;
    // What the run before left in Kvelto.state: an alarm, or the entry delay
    // a door starts in one, is taken up again by the loops still open.
    const std::optional<service::GuardRecord> recordBefore
        = service::parseGuardRecord(fileBytes(QString::fromLatin1(service::STATE_FILE_NAME)));
    const bool alarmBefore = recordBefore && recordBefore->state >= stEntryDelay;
    const QByteArray outboxBefore = fileBytes(QStringLiteral("Kvelto.outbox"));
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
        env.portSystem
            = lptio::MakeVirtualSystem(dir_.filePath(QStringLiteral("port.bin")).toStdString(), error);
        if (!env.portSystem)
            fail(error);
    }
    recorder_ = std::make_unique<service::StateRecorder>(
        writer_, dir_.filePath(QString::fromLatin1(service::STATE_FILE_NAME)), true);
    env.attach = [this](TForm1 &window) {
        starting_ = &window;
        QObject::connect(&window, &TForm1::smsQueued, [this](const QString &phone, const QString &msg) {
            handed_[keyOf(telephoneDigits(phone), msg)]++;
            handedTotal_++;
            if (starting_)
                handedAtStart_ << msg.mid(20);
        });
        QObject::connect(&window.panel(), &AlarmPanel::securityStateChanged,
            [this](quint8 from, quint8 to) { changes_.emplace_back(from, to); });
        auto queue = std::make_unique<outbox::Outbox>(window.panel(), writer_, clock_,
            dir_.filePath(QStringLiteral("Kvelto.outbox")), outbox::OutboxSettings{});
        box_ = queue.get();
        window.panel().setSmsQueue(std::move(queue));
        new reports::TroubleWatch(window.panel(), clock_, {.gatewayDownMinutes = 1});
        recorder_->attach(window.panel());
    };
    // A modal box lets the tick run while it waits for OK.
    dialogs_.onShow = [this, boxTicks, outboxBefore] {
        if (!starting_->Timer1.isActive())
            return;
        totals().boxStarts++;
        const int handed = handedTotal_;
        for (int i = 0; i < boxTicks; ++i) {
            clock_.time = clock_.time.addMSecs(100);
            starting_->Timer1Timer();
        }
        writer_.waitUntilDone(10000);
        if (handedTotal_ != handed)
            startTroubles_ << QStringLiteral("a message was handed over while a start-up box was open");
        if (starting_->SecurityState != stDisarmed)
            startTroubles_
                << QStringLiteral("state %1 while a start-up box was open").arg(starting_->SecurityState);
        if (fileBytes(QStringLiteral("Kvelto.outbox")) != outboxBefore)
            startTroubles_ << QStringLiteral("Kvelto.outbox changed while a start-up box was open");
    };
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
        if (line == StartDone)
            break;
    }
    for (const QString &msg : handedAtStart_)
        if (msg != QStringLiteral(" Охрана восстановлена после перезапуска"))
            fail("a start handed over \"" + msg.toStdString() + "\"");

    if (kind == StartKind::DriverFails) {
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
    // The guard a restart interrupted is taken up again, and only that.
    if (form_->SecurityState != (guardedBefore ? stArmed : stDisarmed))
        fail(std::string("started in state ") + std::to_string(form_->SecurityState)
            + (guardedBefore ? " though the premises were guarded" : " though they were not guarded"));
    if (guardedBefore)
        totals().restoredGuards++;
    absorbChanges(true, QStringLiteral("a restart"));
    alarmRunning_ = false;
    raisedThisAlarm_.fill(false);
    closedRun_.fill(0);
    for (int i = 0; i < 8; ++i) {
        prevOpen_[i] = lineOpen(i);
        openSinceStart_[i] = prevOpen_[i] && mode(i) == imAlways && !alarmBefore;
        mustRaise_[i] = prevOpen_[i] && mode(i) == imAlways && alarmBefore;
    }
}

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
    changes_.clear();
}

void History::absorbChanges(bool permitted, const QString &cause, bool inTick)
{
    for (const auto &[from, to] : changes_) {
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
            // A disarm outside a tick reads the lines as they are now: a
            // fire loop open then is held again, whatever the ticks saw.
            if (!inTick)
                for (int i = 0; i < 8; ++i)
                    if (lineOpen(i))
                        closedRun_[i] = 0;
        } else if (to == stExitDelay || to == stArmed) {
            guarded_ = true;
        }
        if (isAlarmState(to))
            alarmRunning_ = true;
    }
    changes_.clear();
}

void History::tick()
{
    const quint8 stateBefore = form_->SecurityState;
    clock_.time = clock_.time.addMSecs(100);
    form_->Timer1Timer();
    totals().ticks++;
    const QStringList lines = newLogLines();
    QStringList trips;
    for (const QString &line : lines)
        if (line.startsWith(AlwaysTrip))
            trips << line.mid(AlwaysTrip.size());
    const auto tripped = [&](int input) {
        return std::any_of(
            trips.begin(), trips.end(), [&](const QString &t) { return t.contains(word(input)); });
    };

    bool contactClosed = false; // a key switch or disarming contact reads closed now
    bool contactClosing = false; // ... and read open at the tick before
    for (int i = 0; i < 8; ++i) {
        if (mode(i) != imMode && mode(i) != imDisarm)
            continue;
        contactClosed = contactClosed || !lineOpen(i);
        contactClosing = contactClosing || (prevOpen_[i] && !lineOpen(i));
    }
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
        // Nor does a door: armed, one that opens trips, unless a contact
        // that disarms reads closed.
        if (stateBefore == stArmed && mode(i) == imEntry && open && !prevOpen_[i] && !contactClosed
            && std::none_of(changes_.begin(), changes_.end(),
                [](const auto &c) { return c.second == stEntryDelay || c.second == stAlarm; }))
            fail("door " + std::to_string(i + 1) + " opened while armed and tripped nothing");
    }
    absorbChanges(contactClosing, QStringLiteral("a tick"), true);
    for (int i = 0; i < 8; ++i)
        if (mustRaise_[i] && tripped(i)) {
            totals().raisedAgain++;
            break;
        }
    mustRaise_.fill(false);
    for (int i = 0; i < 8; ++i) {
        if (tripped(i))
            raisedThisAlarm_[i] = true;
        const bool open = lineOpen(i);
        closedRun_[i] = open ? 0 : closedRun_[i] + 1;
        openSinceStart_[i] = openSinceStart_[i] && open;
        prevOpen_[i] = open;
    }

    // The outputs: the data lines kept inputs, and no siren out of an alarm.
    const int control = wiring_->Control(Port);
    if ((control & ~0x2B) != 0 || (bidirectional_ && !(control & 0x20)))
        fail("control byte " + hex(control));
    if (!(control & CONTROL_SIREN) && !isAlarmState(form_->SecurityState))
        fail("the siren sounds in state " + std::to_string(form_->SecurityState));

    if (box_->retryAt().isValid() && clock_.time >= box_->retryAt())
        box_->retryDue();
    QCoreApplication::processEvents();
}

void History::stepTicks(int count)
{
    for (int i = 0; i < count; ++i)
        tick();
}

void History::click()
{
    QTest::mouseClick(controlsOf(*form_)->ShapeProgMode, Qt::LeftButton);
    newLogLines();
    absorbChanges(true, QStringLiteral("a click"));
}

void History::command(bool arm, bool rightCode)
{
    // As the broker's and the web panel's commands come in: through the one
    // guard over codes, then the panel's calls.
    const access::CodeGuard::Outcome outcome
        = guard_.check(book_, rightCode ? RightCode : QByteArray("0000"));
    const bool accepted = outcome.verdict == access::CodeGuard::Verdict::Accepted;
    if (accepted) {
        if (arm)
            form_->panel().arm();
        else
            form_->panel().disarm();
    }
    newLogLines();
    absorbChanges(accepted && !arm, QStringLiteral("a command"));
}

void History::setMode(int input, int mode)
{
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
    if (mode == GatewayMode::Slow)
        reply.delay = std::chrono::milliseconds(400); // past the exchange time-out
    stub_.setReply(reply);
    gateway_ = mode;
}

void History::passBackoff()
{
    if (!box_->retryAt().isValid())
        return;
    if (clock_.time < box_->retryAt())
        clock_.time = box_->retryAt();
    box_->retryDue();
}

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
        if (stub_.requestCount() != requests || box_->waiting() != waiting) {
            requests = stub_.requestCount();
            waiting = box_->waiting();
            still.restart();
        }
        if (still.elapsed() > 20000)
            fail("the gateway's exchanges and the writer came to no rest and nothing moved for 20 s (a "
                 "message "
                 "left waiting?)");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    QCoreApplication::processEvents();
    newLogLines();
}

void History::checkMessages(bool settled)
{
    QHash<QString, int> unmarked;
    QHash<QString, int> answered;
    const std::vector<test::StubRequest> requests = stub_.requests();
    const std::vector<test::StubReply> replies = stub_.replies();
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
    for (const outbox::StoredSms &sms :
        outbox::decodeOutbox(fileBytes(QStringLiteral("Kvelto.outbox"))).messages)
        stored[keyOf(telephoneDigits(sms.phoneText), sms.msg)]++;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (it.value() > handed_.value(it.key()))
            fail("Kvelto.outbox holds \"" + it.key().toStdString() + "\" more often than it was handed over");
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

void History::run(const Step &step)
{
    totals().steps++;
    switch (step.kind) {
    case StepKind::Lines:
        inputs_ ^= quint8(step.a);
        wiring_->SetInputs(Port, inputs_);
        // A loop that has closed may have been seen closed (a disarm reads
        // the lines at once): it is no longer one open since start.
        for (int i = 0; i < 8; ++i)
            openSinceStart_[i] = openSinceStart_[i] && lineOpen(i);
        break;
    case StepKind::Ticks: stepTicks(step.a); break;
    case StepKind::Click: click(); break;
    case StepKind::Command: command(step.a != 0, step.b != 0); break;
    case StepKind::Mode: setMode(step.a & 7, step.b); break;
    case StepKind::Gateway: setGateway(GatewayMode(step.a)); break;
    case StepKind::Backoff: passBackoff(); break;
    case StepKind::Restart:
        stop(step.a != 0);
        start(StartKind(step.b), quint8(step.c), (step.c >> 8) % 40);
        break;
    }
    if (step.settle)
        waitIdle();
    else
        QCoreApplication::processEvents();
    checkMessages(step.settle);
}

void History::finish()
{
    setGateway(GatewayMode::Up);
    for (int round = 0; round < 500 && !box_->messages().isEmpty(); ++round) {
        waitIdle();
        if (box_->messages().isEmpty())
            break;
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
        reached[keyOf(message->phones, message->text)]++;
        totals().deliveries++;
        if (message->text.endsWith(RepeatMark))
            totals().repeats++;
    }
    for (auto it = handed_.begin(); it != handed_.end(); ++it)
        if (reached.value(it.key()) + givenUp_.value(it.key()) < it.value())
            fail("\"" + it.key().toStdString() + "\" never reached the gateway");
    totals().messages += handedTotal_;
    if (stormy())
        totals().stormy++;
    stop(false);
    if (!outbox::decodeOutbox(fileBytes(QStringLiteral("Kvelto.outbox"))).messages.isEmpty())
        fail("Kvelto.outbox not empty after the close");
}

} // namespace kvelto::testing::histories
