// The program's clock: local time with the zone's offset asked once a minute
// must still be the time the system gives, at every instant, across the
// changes to and from summer time, in zones with offsets of whole hours, half
// hours and quarter hours.
#include "app/seams.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

// TZ for the test's duration; the system's zone again afterwards.
class ZoneScope
{
public:
    explicit ZoneScope(const char *zone)
    {
        if (const char *old = std::getenv("TZ")) {
            old_ = old;
            hadOld_ = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        if (hadOld_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneScope(const ZoneScope &) = delete;
    ZoneScope &operator=(const ZoneScope &) = delete;

private:
    std::string old_;
    bool hadOld_ = false;
};

qint64 utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toMSecsSinceEpoch();
}

struct Change {
    const char *zone;
    qint64 at; // an instant of a change of offset
};

TEST(LocalTimeTest, IsTheSystemsLocalTimeAtEveryStepAcrossOffsetChanges)
{
    const Change changes[] = {
        {"Europe/Berlin", utc(2024, 3, 31, 1, 0)}, // 02:00 CET becomes 03:00 CEST
        {"Europe/Berlin", utc(2024, 10, 27, 1, 0)}, // 03:00 CEST becomes 02:00 CET
        {"America/New_York", utc(2024, 3, 10, 7, 0)}, {"America/New_York", utc(2024, 11, 3, 6, 0)},
        {"Australia/Lord_Howe", utc(2024, 4, 6, 15, 0)}, // half an hour back
        {"Asia/Kathmandu", utc(1985, 12, 31, 18, 30)}, // +05:30 becomes +05:45
        {"Europe/Moscow", utc(2014, 10, 25, 22, 0)}, // +04 becomes +03 for good
    };
    for (const Change &change : changes) {
        const ZoneScope zone(change.zone);
        kvelto::LocalTime local;
        // Ticks of 100 ms from two minutes before to two after, then the
        // same instants again in a second pass (the clock set back).
        for (int pass = 0; pass < 2; ++pass)
            for (qint64 ms = change.at - 120000; ms <= change.at + 120000; ms += 100) {
                const QDateTime expected = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
                const QDateTime got = local.at(ms);
                ASSERT_EQ(got.date(), expected.date()) << change.zone << " " << ms;
                ASSERT_EQ(got.time(), expected.time()) << change.zone << " " << ms;
                ASSERT_EQ(got.toMSecsSinceEpoch(), ms) << change.zone;
            }
    }
}

TEST(LocalTimeTest, ANewZoneShowsWithinAMinute)
{
    const qint64 noon = utc(2024, 7, 1, 12, 0);
    kvelto::LocalTime local;
    {
        const ZoneScope zone("Europe/Berlin");
        EXPECT_EQ(local.at(noon).time(), QTime(14, 0));
    }
    const ZoneScope zone("Asia/Tokyo");
    EXPECT_EQ(local.at(noon + 60000).time(), QTime(21, 1));
}

TEST(LocalTimeTest, TheProgramsClockAgreesWithTheSystem)
{
    const kvelto::SystemClock clock;
    for (int i = 0; i < 3; ++i) {
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = clock.now();
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_LE(before.toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
        EXPECT_LE(now.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
        const QDateTime system = QDateTime::fromMSecsSinceEpoch(now.toMSecsSinceEpoch(), Qt::LocalTime);
        EXPECT_EQ(now.date(), system.date());
        EXPECT_EQ(now.time(), system.time());
    }
}

} // namespace
