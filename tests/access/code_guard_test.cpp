// The codes of outside commands: who holds which, the constant-time
// compare, and the one minute's lock after five wrong codes from anywhere.
#include "access/code_book.h"
#include "access/code_guard.h"
#include "conf/kvelto_conf.h"
#include "support/conf_file.h"
#include "support/qt_print.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvelto::access;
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

CodeBook bookOf(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    CodeBook book;
    for (const auto &[name, code] : entries)
        EXPECT_TRUE(book.add(QString::fromUtf8(name), QByteArray(code))) << name;
    return book;
}

const std::optional<QByteArray> Wrong = QByteArray("0000");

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
        EXPECT_EQ(sameCode(QByteArray(c.expected), QByteArray(c.given)), c.same)
            << c.expected << " / " << c.given;
}

TEST(CodeBook, EachCodeNamesItsOneHolder)
{
    const CodeBook book = bookOf({{"Анна", "2468"}, {"Борис", "ключ-1357"}, {"", "99"}});
    const struct {
        const char *given;
        std::optional<QString> holder;
    } cases[] = {
        {"2468", QStringLiteral("Анна")},
        {"ключ-1357", QStringLiteral("Борис")},
        {"99", QString()}, // a code of nobody in particular
        {"КЛЮЧ-1357", std::nullopt},
        {"246", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(book.holder(QByteArray(c.given)), c.holder) << c.given;
}

TEST(CodeBook, ShortAndSharedCodesAreRefusedWithoutShowingThem)
{
    CodeBook book = bookOf({{"Анна", "2468"}});
    const struct {
        const char *name;
        const char *code;
        const char *why;
    } cases[] = {
        {"Борис", "123", "код короче 4 знаков"},
        {"Борис", "", "код короче 4 знаков"},
        {"Вера", "2468", "такой же код у пользователя Анна"},
    };
    for (const auto &c : cases) {
        QString why;
        EXPECT_FALSE(book.add(QString::fromUtf8(c.name), QByteArray(c.code), &why)) << c.name;
        EXPECT_EQ(why, QString::fromUtf8(c.why));
    }
    EXPECT_EQ(book.names(), QStringList{QStringLiteral("Анна")});
}

TEST(CodeBook, ReadFromTheUsersGroup)
{
    QTemporaryDir dir;
    ASSERT_TRUE(kvelto::test::writeKveltoConf(dir.path(),
        "[users]\n\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 = 2468\nboris = abc\nvera = 1357\nlev = 1357\ngleb = "
        "door,7788\n"));
    QStringList problems;
    const CodeBook book = CodeBook::fromConf(kvelto::KveltoConf::load(dir.path()), problems);
    EXPECT_EQ(book.holder("2468"), QStringLiteral("Анна"));
    EXPECT_EQ(book.holder("door,7788"), QStringLiteral("gleb")); // a comma is part of the code
    EXPECT_FALSE(book.holder("abc"));
    EXPECT_FALSE(book.holder("1357"));
    EXPECT_EQ(problems,
        QStringList({
            QStringLiteral("Kvelto.conf: [users] boris: код короче 4 знаков, команды с ним не принимаются"),
            QStringLiteral(
                "Kvelto.conf: [users] lev: такой же код у пользователя vera, команды с ним не принимаются"),
            QStringLiteral(
                "Kvelto.conf: [users] vera: такой же код у пользователя lev, команды с ним не принимаются"),
        }));
}

TEST(CodeGuard, VerdictsByBookAndPermission)
{
    const struct {
        CodeBook book;
        const char *given; // nullptr: none
        bool allowWithoutCode;
        Verdict verdict;
        QString holder;
    } cases[] = {
        {bookOf({{"Анна", "1234"}}), "1234", false, Verdict::Accepted, QStringLiteral("Анна")},
        {bookOf({{"", "1234"}}), "1234", true, Verdict::Accepted, QString()},
        {bookOf({{"Анна", "1234"}}), "4321", false, Verdict::WrongCode, QString()},
        {bookOf({{"Анна", "1234"}}), nullptr, true, Verdict::MissingCode,
            QString()}, // a set code is always needed
        {CodeBook(), nullptr, false, Verdict::NoCodeSet, QString()},
        {CodeBook(), "1234", false, Verdict::NoCodeSet, QString()},
        {CodeBook(), nullptr, true, Verdict::Accepted, QString()},
        {CodeBook(), "anything", true, Verdict::Accepted, QString()},
    };
    for (const auto &c : cases) {
        CodeGuard guard;
        const std::optional<QByteArray> given = c.given ? std::optional(QByteArray(c.given)) : std::nullopt;
        const CodeGuard::Outcome outcome = guard.check(c.book, given, c.allowWithoutCode);
        EXPECT_EQ(outcome.verdict, c.verdict) << (c.given ? c.given : "none");
        EXPECT_EQ(outcome.holder, c.holder);
    }
}

TEST(CodeGuard, FiveWrongCodesInARowFromAnyBookLockEveryCheckForAMinute)
{
    ManualClock time;
    CodeGuard guard(time.clock());
    // Two ways in, each with its own book, one guard.
    const CodeBook web = bookOf({{"Анна", "1234"}});
    const CodeBook mqtt = bookOf({{"Анна", "1234"}, {"", "5555"}});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(guard.check(web, Wrong).verdict, Verdict::WrongCode);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(guard.check(mqtt, Wrong).lockBegan);
    EXPECT_FALSE(guard.locked());
    const CodeGuard::Outcome fifth = guard.check(web, std::nullopt);
    EXPECT_EQ(fifth.verdict, Verdict::MissingCode);
    EXPECT_TRUE(fifth.lockBegan);
    EXPECT_TRUE(guard.locked());
    EXPECT_EQ(guard.lockLeft(), 60s);
    const CodeGuard::Outcome during = guard.check(mqtt, QByteArray("5555")); // even the right one
    EXPECT_EQ(during.verdict, Verdict::Locked);
    EXPECT_FALSE(during.lockBegan); // told once
    time.now += 59s + 500ms;
    EXPECT_EQ(guard.lockLeft(), 1s);
    EXPECT_EQ(guard.check(web, QByteArray("1234")).verdict, Verdict::Locked);
    time.now += 500ms;
    EXPECT_FALSE(guard.locked());
    EXPECT_EQ(guard.lockLeft(), 0s);
    EXPECT_EQ(guard.check(web, QByteArray("1234")).verdict, Verdict::Accepted);
}

TEST(CodeGuard, ARightCodeStartsTheCountAgain)
{
    ManualClock time;
    CodeGuard guard(time.clock());
    const CodeBook book = bookOf({{"Анна", "1234"}});
    for (int i = 0; i < 4; ++i)
        guard.check(book, Wrong);
    EXPECT_EQ(guard.check(book, QByteArray("1234")).verdict, Verdict::Accepted);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(guard.check(book, Wrong).verdict, Verdict::WrongCode);
    EXPECT_FALSE(guard.locked());
}

TEST(CodeGuard, AfterTheLockFiveMoreWrongCodesAreNeededToLockAgain)
{
    ManualClock time;
    CodeGuard guard(time.clock());
    const CodeBook book = bookOf({{"Анна", "1234"}});
    for (int i = 0; i < 5; ++i)
        guard.check(book, Wrong);
    time.now += 60s;
    EXPECT_EQ(guard.check(book, Wrong).verdict, Verdict::WrongCode);
    EXPECT_FALSE(guard.locked());
}
