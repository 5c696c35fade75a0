#pragma once
// One random history of the real controller: the window on a virtual port
// file, the outbox, the trouble reports and the guard record as the program
// attaches them, the stub gateway on loopback and the test's clock. Each
// step is done as the wiring, the user, a remote command or the world would
// do it, and after each tick and each step the invariants of docs/safety.md
// are checked against what the program did: its state changes, the control
// byte on the port, Kvelto.log, Kvelto.outbox and the requests the gateway
// saw. The watch keeps only what must hold, never the controller's rules.
// history.cpp has the steps and the watch of alarms and messages;
// history_arming.cpp that of armed home, the panic and the held arming;
// history_port.cpp the port file's faults.

#include "access/code_book.h"
#include "access/code_guard.h"
#include "app/mainform.h"
#include "common/durable_writer.h"
#include "service/state_recorder.h"
#include "support/form_fixture.h"
#include "support/stub_gateway.h"

#include <QHash>
#include <QDateTime>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kvelto::outbox
{
class Outbox;
}

namespace kvelto::testing::histories
{

inline bool isAlarmState(quint8 state)
{
    return state == stAlarm || state == stAlwaysAlarm;
}

enum class StepKind : quint8 {
    Lines, // the wiring flips lines: a = the bits flipped; 0: every loop closes
    Ticks, // a ticks of 100 ms
    Click, // on the state indicator
    Command, // a: CommandKind; b: CodeGiven
    Mode, // input a (0..7) set to mode b (TInputMode) and saved, if the boxes let it
    Gateway, // a: GatewayMode
    Backoff, // the outbox's back-off passes
    Restart, // a = 1 abrupt (no close); b: StartKind; c: lines at start, ticks in a box
    Port, // a: PortFault; b: the size of a short or long file
    // The premises left alone: every door, window and fire loop closes, and
    // every key switch, arming and disarming contact opens (none of them
    // then arms or disarms by itself once an arming has begun).
    Quiet,
};

enum class GatewayMode : quint8 { Up, Down, Slow };

// What comes from outside (MQTT, the web panel): through the code guard,
// then the panel's call.
enum class CommandKind : quint8 { Disarm, ArmAway, ArmHome, Trigger };
enum class CodeGiven : quint8 {
    Wrong,
    Right,
    RightAfterFiveWrong, // five wrong codes first: the lock refuses it
};

// What happens to the port file while the program runs.
enum class PortFault : quint8 {
    Shrink, // cut short in place
    Grow, // longer than a port file
    Vanish, // removed
    Folder, // a folder in its place
    Back, // whole again, as it was
    BackReset, // whole again, made anew: the data lines outputs until written
};

// How the port is when the program starts.
enum class StartKind : quint8 {
    Inputs, // data lines already inputs
    Outputs, // data lines still outputs, switched by the start
    CannotSwitch, // no direction bit: the EPP box, the lines read as the latch
    DriverFails, // no driver: the start ends, and the next start runs
};

struct Step {
    StepKind kind = StepKind::Ticks;
    int a = 1;
    int b = 0;
    int c = 0;
    // Wait for the gateway's exchange and the writer after the step.
    bool settle = true;
};

std::ostream &operator<<(std::ostream &os, const Step &step);

struct Setup {
    std::array<int, 8> modes{}; // TInputMode of inputs 1..8
    int exitDelay = 0; // seconds: 0, 5 or 15
    int entryDelay = 0;
    int sirenTime = 5;
    // SmsArming..SmsAlwaysAlarm of telephones 1..5 (the fixed ones are on anyway).
    std::array<std::array<bool, 5>, 4> smsTo{};
    int settleSeconds = 1; // [inputs] always_settle_seconds
    quint8 linesAtStart = 0;
    quint8 homeBypass = 0; // [arm_home] bypass, bit i: input i+1; 0 not set
    int heldAfter = 0; // [arming] report_held_after, seconds; 0 off
};

std::ostream &operator<<(std::ostream &os, const Setup &setup);

// What every history did, summed over a run.
struct Totals {
    long histories = 0;
    long steps = 0;
    long ticks = 0;
    long starts = 0;
    long boxStarts = 0; // with the EPP box open while ticks ran
    long failedStarts = 0; // driver failures
    long restoredGuards = 0;
    long alarms = 0;
    long disarmsInAlarm = 0;
    long settledLoops = 0; // "… снова под контролем"
    long raisedAgain = 0; // alarms a fire loop raised again at a restart during one
    long messages = 0; // handed to the outbox
    long deliveries = 0; // requests of messages the gateway took
    long repeats = 0; // marked " (повтор)"
    long stormy = 0; // histories whose last steps a storm of messages left out
    long homeArmingsBegun = 0; // exit delays begun armed home
    long homeArmings = 0; // "Режим охраны: дома, …"
    long bypassedOpenings = 0; // a loop left out armed home opened
    long homeDoorOpenings = 0; // a door armed home does not leave out opened
    long panics = 0; // TRIGGER taken
    long panicsRefused = 0; // TRIGGER with a wrong code, or while locked
    long lockouts = 0; // five wrong codes in a row locked the commands
    long heldTold = 0; // "Постановка на охрану задержана: …"
    long portFaults = 0; // the port file broken while the program ran
    long portFailingTicks = 0; // ticks with the port file broken
};

Totals &totals();

class History
{
public:
    explicit History(const Setup &setup);
    ~History();
    History(const History &) = delete;
    History &operator=(const History &) = delete;

    // The first start.
    void begin();
    void run(const Step &step);
    // The gateway up for good: every message must arrive.
    void finish();
    // So many messages handed over that the rest of the steps are left out.
    bool stormy() const;

private:
    // The port file as the history has left it.
    enum class PortFile : quint8 { Whole, Short, Long, Gone, Folder };

    void start(StartKind kind, quint8 lines, int boxTicks);
    void startOnce(StartKind kind, int boxTicks);
    void stop(bool abrupt);
    void tick();
    void stepTicks(int count);
    void setInputs(quint8 inputs);
    void click();
    void command(CommandKind kind, CodeGiven code);
    void setMode(int input, int mode);
    void setGateway(GatewayMode mode);
    void passBackoff();
    void waitIdle();
    bool idle() const;

    // What the program did since the last look.
    QStringList newLogLines();
    // Takes the state changes since the last look into the watch; a
    // disarm out of an alarm must have been permitted (by its cause), and
    // an arming is in the mode its cause asked for.
    void absorbChanges(
        bool permitted, const QString &cause, bool inTick = false, ArmMode arming = ArmMode::Away);
    // Every message the gateway took was handed over, none more often than
    // it may; the outbox file holds every one not answered.
    void checkMessages(bool settled);
    // At the end of a tick or a step: the watches that look at what the
    // program logged since the last look and at how it stands now.
    void observe(bool atTick);
    // The siren of an alarm sounds for its siren time (a tick's look).
    void checkSiren(const QStringList &lines, bool atTick);
    bool lineOpen(int input) const { return (lines_ >> input) & 1; }
    quint8 mode(int input) const;
    [[noreturn]] void fail(const std::string &what);

    // --- armed home, the panic, the held arming (history_arming.cpp)
    // The "Вход" loops armed home leaves out now; none armed away.
    quint8 leftOut() const;
    // The mode the program is in is the one asked for; a loop it leaves
    // out trips nothing; "Охрана включена" tells the home mode.
    void checkArming(const QStringList &lines);
    // A panic with a right code raised an alarm told to its column; one
    // refused changed nothing.
    void checkPanic(bool taken, quint8 stateBefore, const QString &source, const QStringList &lines);
    // An arming that loops still held the set time after it began is told
    // once, at the first such tick, and its end once; at the end of every
    // tick and step.
    void checkHeldArming(const QStringList &lines, bool atTick);

    // --- the port file (history_port.cpp)
    void breakPort(PortFault fault, int size);
    void mendPort(bool reset);
    // What a read of the data register gives now; nothing while the file
    // is broken.
    std::optional<quint8> portRead() const;
    // The lines a read outside a tick finds now.
    quint8 readNow() const { return portRead().value_or(lines_); }
    // Before a tick: the lines the program may take from it.
    QList<quint8> allowedLines() const;
    // After a tick: the lines it took are allowed, the trouble told.
    void checkPortTick(const QList<quint8> &allowed, bool broken, const QStringList &lines);
    std::chrono::steady_clock::time_point portClock() const;

    Setup setup_;
    QTemporaryDir dir_;
    QString previousDir_;
    TestClock clock_;
    RecordingDialogs dialogs_;
    test::StubGateway stub_;
    QString gatewayHost_;
    GatewayMode gateway_ = GatewayMode::Up;
    access::CodeBook book_;
    access::CodeGuard guard_;
    std::unique_ptr<lptio::VirtualPortFile> wiring_;
    quint8 inputs_ = 0; // as the wiring holds them
    quint8 latch_ = 0; // the data latch, what a port that cannot switch reads
    bool bidirectional_ = true;
    // As the program found the port at its start: one that could not switch
    // its data lines reads the latch, and is told so by the EPP box.
    bool startedBidirectional_ = true;
    PortFile portFile_ = PortFile::Whole;
    quint8 lastControl_ = 0x2B; // as the program last wrote it to a whole file
    // Moved on at every change of the file, so the program looks the name
    // up again at its next access.
    std::chrono::milliseconds portJump_{0};

    // Declared before the window: it outlives every one of them.
    DurableWriter writer_;
    std::unique_ptr<service::StateRecorder> recorder_;
    std::unique_ptr<TForm1> form_;
    TForm1 *starting_ = nullptr;
    outbox::Outbox *box_ = nullptr;
    // Troubles met while a start-up box was open; told after the start.
    QStringList startTroubles_;

    // --- the watch
    qint64 logRead_ = 0; // bytes of Kvelto.log looked at
    QStringList recentLog_; // for the report of a failure
    QStringList unchecked_; // logged since the last observe()
    std::vector<std::pair<quint8, quint8>> changes_; // state changes not yet absorbed
    bool alarmRunning_ = false;
    bool guarded_ = false;
    std::array<bool, 8> raisedThisAlarm_{};
    quint8 lines_ = 0; // as the program read them at its last tick
    // What the program may hold when its port fails: the lines of its last
    // tick, or those a disarm since read.
    QList<quint8> heldLines_;
    std::array<bool, 8> prevOpen_{};
    std::array<int, 8> closedRun_{}; // ticks each line has read closed in a row
    std::array<bool, 8> openSinceStart_{}; // an "Всегда" loop open at start, not closed since
    int sirenLeft_ = 0; // ticks of the latest alarm's siren time not yet run
    int sinceChirp_ = 0; // ticks without a chirp in an alarm of a "Всегда" loop
    bool portTold_ = false; // "Порт … не отвечает" told and not yet its end
    int wholeTicks_ = 0; // ticks in a row with the port file whole throughout
    // The mode the latest arming asked for; Away while disarmed.
    ArmMode armedAs_ = ArmMode::Away;
    QDateTime armingBegan_; // of the exit delay under way; null: none
    QStringList heldEndsDue_; // the ends of held armings the last look's changes owe
    bool heldTold_ = false; // of this arming
    // An "Всегда" loop open at a start after a restart in an alarm: until
    // the first tick, which must raise the alarm again if it is still open.
    std::array<bool, 8> mustRaise_{};
    QHash<QString, int> handed_; // messages handed over, by key
    QHash<QString, int> allowance_; // copies a restart in mid-exchange may add
    QHash<QString, int> givenUp_;
    QString lastTaken_; // the key of the message last given to the gateway
    QStringList handedAtStart_; // texts handed over while a window started
    QStringList handedInStep_; // "phone|text" handed over in this step
    int handedTotal_ = 0;
};

} // namespace kvelto::testing::histories
