#pragma once
// One random history of the real controller: the window on a virtual port
// file, the outbox, the trouble reports and the guard record as the program
// attaches them, the stub gateway on loopback and the test's clock. Each
// step is done as the wiring, the user, a remote command or the world would
// do it, and after each tick and each step the invariants of docs/safety.md
// are checked against what the program did: its state changes, the control
// byte on the port, Kvelto.log, Kvelto.outbox and the requests the gateway
// saw. The watch keeps only what must hold, never the controller's rules.

#include "access/code_book.h"
#include "access/code_guard.h"
#include "app/mainform.h"
#include "common/durable_writer.h"
#include "service/state_recorder.h"
#include "support/form_fixture.h"
#include "support/stub_gateway.h"

#include <QHash>
#include <QTemporaryDir>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kvelto::outbox
{
class Outbox;
}

namespace kvelto::testing::histories
{

enum class StepKind : quint8 {
    Lines, // the wiring flips lines: a = the bits flipped
    Ticks, // a ticks of 100 ms
    Click, // on the state indicator
    Command, // a = 1 arm, 0 disarm; b = 1 with the right code
    Mode, // input a (0..7) set to mode b (TInputMode) and saved, if the boxes let it
    Gateway, // a: GatewayMode
    Backoff, // the outbox's back-off passes
    Restart, // a = 1 abrupt (no close); b: StartKind; c: lines at start, ticks in a box
};

enum class GatewayMode : quint8 { Up, Down, Slow };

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
    struct Key {
        QString phone; // ten digits
        QString text; // without the mark of a repeat
    };

    void start(StartKind kind, quint8 lines, int boxTicks);
    void startOnce(StartKind kind, int boxTicks);
    void stop(bool abrupt);
    void tick();
    void stepTicks(int count);
    void click();
    void command(bool arm, bool rightCode);
    void setMode(int input, int mode);
    void setGateway(GatewayMode mode);
    void passBackoff();
    void waitIdle();
    bool idle() const;

    // What the program did since the last look.
    QStringList newLogLines();
    // Takes the state changes since the last look into the watch; a
    // disarm out of an alarm must have been permitted (by its cause).
    void absorbChanges(bool permitted, const QString &cause, bool inTick = false);
    // Every message the gateway took was handed over, none more often than
    // it may; the outbox file holds every one not answered.
    void checkMessages(bool settled);
    quint8 effectiveLines() const;
    bool lineOpen(int input) const { return (effectiveLines() >> input) & 1; }
    quint8 mode(int input) const;
    [[noreturn]] void fail(const std::string &what);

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
    std::vector<std::pair<quint8, quint8>> changes_; // state changes not yet absorbed
    bool alarmRunning_ = false;
    bool guarded_ = false;
    std::array<bool, 8> raisedThisAlarm_{};
    std::array<bool, 8> prevOpen_{};
    std::array<int, 8> closedRun_{}; // ticks each line has read closed in a row
    std::array<bool, 8> openSinceStart_{}; // an "Всегда" loop open at start, not closed since
    // An "Всегда" loop open at a start after a restart in an alarm: until
    // the first tick, which must raise the alarm again if it is still open.
    std::array<bool, 8> mustRaise_{};
    QHash<QString, int> handed_; // messages handed over, by key
    QHash<QString, int> allowance_; // copies a restart in mid-exchange may add
    QHash<QString, int> givenUp_;
    QString lastTaken_; // the key of the message last given to the gateway
    QStringList handedAtStart_; // texts handed over while a window started
    int handedDuringStart_ = 0;
    int handedTotal_ = 0;
};

} // namespace kvelto::testing::histories
