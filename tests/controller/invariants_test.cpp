// The controller's safety contract over random histories (docs/safety.md):
// loop changes on the eight inputs in random modes, ticks of random length,
// clicks, commands with right and wrong codes (disarm, arm away, arm home, a
// panic), modes chosen, a gateway up, down and slow, the outbox's back-offs,
// restarts with random port states, the EPP box and a driver failure, the
// port file broken and mended while the program runs; armed home and the
// report of a held arming as Kvelto.conf sets them; stretches of armed home with
// the premises quiet, and doors opened then. After every tick and step the history
// checks what the program did (history.h). RC_PARAMS sets the seed and the
// budget: CTest gives a fixed seed and a few histories,
// scripts/soak-invariants.sh long runs. A failure is shrunk to a short
// history, printed step by step; it becomes a row of scenario_test.cpp.
#include "history.h"

#include <rapidcheck.h>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <vector>

using namespace kvelto;
using namespace kvelto::testing::histories;
namespace histories = kvelto::testing::histories;

namespace
{

// Premises without a key switch or a disarming contact are many, and only
// there an arming lasts long enough to be seen (one of them resting closed
// disarms at once): half the setups, and a mode chosen later is seldom one.
rc::Gen<int> genMode(int disarmingWeight)
{
    return rc::gen::weightedElement<int>({{30, imEntry}, {25, imAlways}, {3, imArm},
        {disarmingWeight, imDisarm}, {disarmingWeight, imMode}, {13, imDisabled}});
}

rc::Gen<Setup> genSetup()
{
    return rc::gen::exec([] {
        Setup setup;
        const bool disarmingInputs = *rc::gen::weightedElement<bool>({{1, true}, {1, false}});
        for (int &mode : setup.modes)
            mode = *genMode(disarmingInputs ? 12 : 0);
        const auto delay = rc::gen::weightedElement<int>({{6, 0}, {3, 5}, {1, 15}});
        setup.exitDelay = *delay;
        setup.entryDelay = *delay;
        setup.sirenTime = *delay;
        for (auto &column : setup.smsTo)
            for (bool &on : column)
                on = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
        setup.settleSeconds = *rc::gen::inRange(1, 4);
        setup.linesAtStart = *rc::gen::arbitrary<quint8>();
        setup.homeBypass = *rc::gen::weightedOneOf<quint8>(
            {{1, rc::gen::just<quint8>(0)}, {2, rc::gen::inRange<quint8>(1, 255)}});
        setup.heldAfter = *rc::gen::weightedOneOf<int>({{1, rc::gen::just(0)}, {3, rc::gen::inRange(1, 6)}});
        return setup;
    });
}

rc::Gen<Step> genStep()
{
    using rc::gen::inRange;
    using rc::gen::map;
    const auto step = [](StepKind kind, int a = 0, int b = 0, int c = 0) { return Step{kind, a, b, c}; };
    const rc::Gen<Step> kinds = rc::gen::weightedOneOf<Step>({
        {24, map(inRange(0, 8), [=](int input) { return step(StepKind::Lines, 1 << input); })},
        {3, map(inRange(1, 256), [=](int bits) { return step(StepKind::Lines, bits); })},
        // Every door and window shut: an arming then runs to its end.
        {4, rc::gen::just(step(StepKind::Lines, 0))},
        {28,
            map(rc::gen::weightedOneOf<int>({{6, inRange(1, 6)}, {3, inRange(6, 40)}, {1, inRange(40, 250)}}),
                [=](int ticks) { return step(StepKind::Ticks, ticks); })},
        {6, rc::gen::just(step(StepKind::Click))},
        {7,
            map(rc::gen::pair(rc::gen::weightedElement<int>(
                                  {{3, int(CommandKind::Disarm)}, {2, int(CommandKind::ArmAway)},
                                      {5, int(CommandKind::ArmHome)}, {2, int(CommandKind::Trigger)}}),
                    rc::gen::weightedElement<int>({{6, int(CodeGiven::Right)}, {2, int(CodeGiven::Wrong)},
                        {1, int(CodeGiven::RightAfterFiveWrong)}})),
                [=](const std::pair<int, int> &c) { return step(StepKind::Command, c.first, c.second); })},
        {4,
            map(rc::gen::pair(inRange(0, 8), genMode(3)),
                [=](const std::pair<int, int> &m) { return step(StepKind::Mode, m.first, m.second); })},
        {5,
            map(rc::gen::weightedElement<int>(
                    {{5, int(GatewayMode::Up)}, {4, int(GatewayMode::Down)}, {1, int(GatewayMode::Slow)}}),
                [=](int mode) { return step(StepKind::Gateway, mode); })},
        {4, rc::gen::just(step(StepKind::Backoff))},
        {3,
            map(rc::gen::tuple(inRange(0, 2),
                    rc::gen::weightedElement<int>({{5, int(StartKind::Inputs)}, {2, int(StartKind::Outputs)},
                        {2, int(StartKind::CannotSwitch)}, {1, int(StartKind::DriverFails)}}),
                    inRange(0, 40 << 8)),
                [=](const std::tuple<int, int, int> &r) {
                    return step(StepKind::Restart, std::get<0>(r), std::get<1>(r), std::get<2>(r));
                })},
        {3,
            map(rc::gen::pair(
                    rc::gen::weightedElement<int>({{2, int(PortFault::Shrink)}, {1, int(PortFault::Grow)},
                        {2, int(PortFault::Vanish)}, {1, int(PortFault::Folder)}, {3, int(PortFault::Back)},
                        {2, int(PortFault::BackReset)}}),
                    inRange(0, 100)),
                [=](const std::pair<int, int> &p) { return step(StepKind::Port, p.first, p.second); })},
    });
    return rc::gen::map(rc::gen::pair(kinds, rc::gen::weightedElement<bool>({{6, true}, {1, false}})),
        [](std::pair<Step, bool> s) {
            s.first.settle = s.second;
            return s.first;
        });
}

// Armed home lasts only among quiet steps: clicks, restarts, fire loops and
// commands end most armings home before their exit delay does. Some stretches
// of a history are therefore a disarm and an arming home with every loop
// closed, its exit delay passing and then openings, mostly of the doors the
// setup has, left out or not.
rc::Gen<std::vector<Step>> genHomeStretch(const Setup &setup)
{
    std::vector<int> doors[2]; // not left out, left out
    for (int i = 0; i < 8; ++i)
        if (setup.modes[i] == imEntry)
            doors[(setup.homeBypass >> i) & 1].push_back(i);
    const auto anyOf = [](const std::vector<int> &inputs) {
        return inputs.empty() ? rc::gen::inRange(0, 8) : rc::gen::elementOf(inputs);
    };
    const rc::Gen<int> opened = rc::gen::weightedOneOf<int>(
        {{3, anyOf(doors[1])}, {1, anyOf(doors[0])}, {1, rc::gen::inRange(0, 8)}});
    const rc::Gen<std::vector<Step>> opening = rc::gen::map(
        rc::gen::tuple(opened, rc::gen::inRange(1, 12), rc::gen::inRange(0, 6)), [](const auto &o) {
            const auto [input, open, closed] = o;
            std::vector<Step> steps{{StepKind::Lines, 1 << input}, {StepKind::Ticks, open}};
            if (closed > 0) // closed again, or left open
                steps.insert(steps.end(), {{StepKind::Lines, 1 << input}, {StepKind::Ticks, closed}});
            return steps;
        });
    const int exitTicks = setup.exitDelay * 10;
    return rc::gen::exec([=] {
        std::vector<Step> steps{{StepKind::Command, int(CommandKind::Disarm), int(CodeGiven::Right)},
            {StepKind::Quiet}, {StepKind::Command, int(CommandKind::ArmHome), int(CodeGiven::Right)},
            {StepKind::Ticks,
                exitTicks
                    + *rc::gen::weightedOneOf<int>(
                        {{3, rc::gen::inRange(1, 15)}, {1, rc::gen::inRange(15, 50)}})}};
        const int openings = *rc::gen::inRange(0, 4);
        for (int i = 0; i < openings; ++i)
            for (const Step &step : *opening)
                steps.push_back(step);
        return steps;
    });
}

rc::Gen<std::vector<Step>> genSteps(const Setup &setup)
{
    const auto stretches
        = rc::gen::container<std::vector<std::vector<Step>>>(rc::gen::weightedOneOf<std::vector<Step>>(
            {{30, rc::gen::map(genStep(), [](const Step &step) { return std::vector<Step>{step}; })},
                {2, genHomeStretch(setup)}}));
    return rc::gen::map(stretches, [](const std::vector<std::vector<Step>> &parts) {
        std::vector<Step> steps;
        for (const auto &part : parts)
            steps.insert(steps.end(), part.begin(), part.end());
        return steps;
    });
}

void printTotals(const Totals &t)
{
    std::cout << "histories " << t.histories << ", steps " << t.steps << ", ticks " << t.ticks << ", starts "
              << t.starts << " (" << t.boxStarts << " with a box open while ticks ran, " << t.failedStarts
              << " without a driver), guards restored " << t.restoredGuards << ", alarms " << t.alarms
              << ", disarms of an alarm " << t.disarmsInAlarm << ", fire loops watched again "
              << t.settledLoops << ", alarms raised again at a restart " << t.raisedAgain << ", messages "
              << t.messages << ", at the gateway " << t.deliveries << " (repeats marked " << t.repeats
              << "), cut short by a storm of messages " << t.stormy << ", armings home begun "
              << t.homeArmingsBegun << ", armed home " << t.homeArmings << " (loops left out opened "
              << t.bypassedOpenings << ", others opened " << t.homeDoorOpenings << "), panics " << t.panics
              << " (refused " << t.panicsRefused << "), code lockouts " << t.lockouts
              << ", held armings told " << t.heldTold << ", port file faults " << t.portFaults
              << " (ticks with it broken " << t.portFailingTicks << ")" << std::endl;
}

// What the histories had done when the first failed: shrinking it runs
// many more, which are not the run's.
std::optional<Totals> &totalsAsFound()
{
    static std::optional<Totals> found;
    return found;
}

} // namespace

namespace rc
{

template <> struct Arbitrary<Setup> {
    static Gen<Setup> arbitrary() { return genSetup(); }
};

} // namespace rc

TEST(ControllerInvariants, HoldOverRandomHistories)
{
    const bool held = rc::check("the controller's invariants", [](const histories::Setup &setup) {
        const std::vector<Step> steps = *genSteps(setup);
        try {
            History history(setup);
            history.begin();
            for (const Step &step : steps) {
                if (history.stormy())
                    break;
                history.run(step);
            }
            history.finish();
        } catch (const rc::detail::CaseResult &failure) {
            // Shrinking takes a while (every try is a history); the
            // first failure is told at once, as found.
            if (!totalsAsFound() && failure.type == rc::detail::CaseResult::Type::Failure) {
                totalsAsFound() = totals();
                std::cerr << "a history failed; shrinking it. As found: " << rc::toString(setup) << ", "
                          << rc::toString(steps) << "\n"
                          << failure.description << std::endl;
            }
            throw;
        }
    });
    if (totalsAsFound()) {
        std::cout << "until the first failure: ";
        printTotals(*totalsAsFound());
        std::cout << "shrinking it ran " << totals().histories - totalsAsFound()->histories
                  << " histories more" << std::endl;
    } else {
        printTotals(totals());
    }
    EXPECT_TRUE(held);
}
