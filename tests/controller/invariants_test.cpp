// The controller's safety contract over random histories (docs/safety.md):
// loop changes on the eight inputs in random modes, ticks of random length,
// clicks, commands with right and wrong codes, modes chosen, a gateway up,
// down and slow, the outbox's back-offs, restarts with random port states,
// the EPP box and a driver failure. After every tick and step the history
// checks what the program did (history.h). RC_PARAMS sets the seed and the
// budget: CTest gives a fixed seed and a few histories,
// scripts/soak-invariants.sh long runs. A failure is shrunk to a short
// history, printed step by step; it becomes a row of scenario_test.cpp.
#include "history.h"

#include <rapidcheck.h>

#include <gtest/gtest.h>

#include <iostream>

using namespace kvelto;
using namespace kvelto::testing::histories;
namespace histories = kvelto::testing::histories;

namespace
{

rc::Gen<int> genMode()
{
    return rc::gen::weightedElement<int>(
        {{30, imEntry}, {25, imAlways}, {3, imArm}, {12, imDisarm}, {12, imMode}, {13, imDisabled}});
}

rc::Gen<Setup> genSetup()
{
    return rc::gen::exec([] {
        Setup setup;
        for (int &mode : setup.modes)
            mode = *genMode();
        const auto delay = rc::gen::weightedElement<int>({{6, 0}, {3, 5}, {1, 15}});
        setup.exitDelay = *delay;
        setup.entryDelay = *delay;
        setup.sirenTime = *delay;
        for (auto &column : setup.smsTo)
            for (bool &on : column)
                on = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
        setup.settleSeconds = *rc::gen::inRange(1, 4);
        setup.linesAtStart = *rc::gen::arbitrary<quint8>();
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
        {28,
            map(rc::gen::weightedOneOf<int>({{6, inRange(1, 6)}, {3, inRange(6, 40)}, {1, inRange(40, 250)}}),
                [=](int ticks) { return step(StepKind::Ticks, ticks); })},
        {6, rc::gen::just(step(StepKind::Click))},
        {5,
            map(rc::gen::pair(inRange(0, 2), rc::gen::weightedElement<int>({{3, 1}, {1, 0}})),
                [=](const std::pair<int, int> &c) { return step(StepKind::Command, c.first, c.second); })},
        {4,
            map(rc::gen::pair(inRange(0, 8), genMode()),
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
    });
    return rc::gen::map(rc::gen::pair(kinds, rc::gen::weightedElement<bool>({{6, true}, {1, false}})),
        [](std::pair<Step, bool> s) {
            s.first.settle = s.second;
            return s.first;
        });
}

void printTotals()
{
    const Totals &t = totals();
    std::cout << "histories " << t.histories << ", steps " << t.steps << ", ticks " << t.ticks << ", starts "
              << t.starts << " (" << t.boxStarts << " with a box open while ticks ran, " << t.failedStarts
              << " without a driver), guards restored " << t.restoredGuards << ", alarms " << t.alarms
              << ", disarms of an alarm " << t.disarmsInAlarm << ", fire loops watched again "
              << t.settledLoops << ", alarms raised again at a restart " << t.raisedAgain << ", messages "
              << t.messages << ", at the gateway " << t.deliveries << " (repeats marked " << t.repeats
              << "), cut short by a storm of messages " << t.stormy << std::endl;
}

} // namespace

namespace rc
{

template <> struct Arbitrary<Setup> {
    static Gen<Setup> arbitrary() { return genSetup(); }
};

template <> struct Arbitrary<Step> {
    static Gen<Step> arbitrary() { return genStep(); }
};

} // namespace rc

TEST(ControllerInvariants, HoldOverRandomHistories)
{
    const bool held = rc::check(
        "the controller's invariants", [](const histories::Setup &setup, const std::vector<Step> &steps) {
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
                static bool told = false;
                if (!told && failure.type == rc::detail::CaseResult::Type::Failure) {
                    told = true;
                    std::cerr << "a history failed; shrinking it. As found: " << rc::toString(setup) << ", "
                              << rc::toString(steps) << "\n"
                              << failure.description << std::endl;
                }
                throw;
            }
        });
    printTotals();
    EXPECT_TRUE(held);
}
