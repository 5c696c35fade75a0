// The code of remote commands: constant-time compare and the minute's lock.
#include "mqtt/code_guard.h"

#include <gtest/gtest.h>

using namespace kvelto::mqtt;
using Verdict = CodeGuard::Verdict;
using namespace std::chrono_literals;

namespace
{

// A clock the test moves by hand.
struct ManualClock {
    CodeGuard::TimePoint now{};
    CodeGuard::Clock clock()
    {
        return [this] { return now; };
    }
};

} // namespace

TEST(CodeGuard, SameCodeOnlyForEqualBytes)
{
    const struct {
        const char *expected;
        const char *given;
        bool same;
    } cases[] = {
        {"1234", "1234", true},
        {"1234", "1235", false},
        {"1234", "123", false},
        {"1234", "12345", false},
        {"1234", "12341234", false}, // the secret repeated
        {"1234", "", false},
        {"", "", true},
        {"", "1", false},
        {"пароль", "пароль", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CodeGuard::sameCode(QByteArray(c.expected), QByteArray(c.given)), c.same)
            << c.expected << " / " << c.given;
}

TEST(CodeGuard, VerdictsByCodeSettings)
{
    const struct {
        const char *code;
        const char *given; // nullptr: none
        Verdict verdict;
        bool allowWithoutCode;
    } cases[] = {
        {"1234", "1234", Verdict::Accepted, false},
        {"1234", "1234", Verdict::Accepted, true},
        {"1234", "4321", Verdict::WrongCode, false},
        {"1234", nullptr, Verdict::MissingCode, true}, // a set code is always needed
        {"", nullptr, Verdict::NoCodeSet, false},
        {"", "1234", Verdict::NoCodeSet, false},
        {"", nullptr, Verdict::Accepted, true},
        {"", "anything", Verdict::Accepted, true},
    };
    for (const auto &c : cases) {
        CodeGuard guard(QByteArray(c.code), c.allowWithoutCode);
        const std::optional<QByteArray> given = c.given ? std::optional(QByteArray(c.given)) : std::nullopt;
        EXPECT_EQ(guard.check(given), c.verdict) << c.code << " " << c.allowWithoutCode;
    }
}

TEST(CodeGuard, FiveWrongCodesInARowLockEveryCommandForAMinute)
{
    ManualClock time;
    CodeGuard guard("1234", false, time.clock());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(guard.check(QByteArray("0000")), Verdict::WrongCode);
    EXPECT_FALSE(guard.locked());
    EXPECT_EQ(guard.check(std::nullopt), Verdict::MissingCode); // the fifth
    EXPECT_TRUE(guard.locked());
    EXPECT_EQ(guard.check(QByteArray("1234")), Verdict::Locked); // even the right one
    time.now += 59s;
    EXPECT_EQ(guard.check(QByteArray("1234")), Verdict::Locked);
    time.now += 1s;
    EXPECT_FALSE(guard.locked());
    EXPECT_EQ(guard.check(QByteArray("1234")), Verdict::Accepted);
}

TEST(CodeGuard, ARightCodeStartsTheCountAgain)
{
    ManualClock time;
    CodeGuard guard("1234", false, time.clock());
    for (int i = 0; i < 4; ++i)
        guard.check(QByteArray("0000"));
    EXPECT_EQ(guard.check(QByteArray("1234")), Verdict::Accepted);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(guard.check(QByteArray("0000")), Verdict::WrongCode);
    EXPECT_FALSE(guard.locked());
}

TEST(CodeGuard, AfterTheLockFiveMoreWrongCodesAreNeededToLockAgain)
{
    ManualClock time;
    CodeGuard guard("1234", false, time.clock());
    for (int i = 0; i < 5; ++i)
        guard.check(QByteArray("0000"));
    time.now += 60s;
    EXPECT_EQ(guard.check(QByteArray("0000")), Verdict::WrongCode);
    EXPECT_FALSE(guard.locked());
}
