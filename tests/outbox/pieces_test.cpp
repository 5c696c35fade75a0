// The outbox's pure pieces: the back-off schedule, the file format, the
// give-up decisions and the settings.
#include "outbox/backoff.h"
#include "outbox/give_up.h"
#include "outbox/outbox_file.h"
#include "outbox/outbox_settings.h"
#include "support/conf_file.h"
#include "support/qt_print.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvelto;
using namespace kvelto::outbox;
using namespace std::chrono_literals;

namespace
{

const QDateTime Queued = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3), Qt::UTC);

TEST(RetryDelay, GrowsStepByStepThenStaysAtTenMinutesUnderTheLimit)
{
    struct Case {
        int failures;
        std::chrono::seconds limit;
        std::chrono::seconds wait;
    };
    const Case cases[] = {
        {1, 600s, 10s}, {2, 600s, 30s}, {3, 600s, 60s}, {4, 600s, 120s}, {5, 600s, 300s}, {6, 600s, 600s},
        {7, 600s, 600s}, {1000, 600s, 600s}, {0, 600s, 10s}, // never below the first step
        {-3, 600s, 10s}, {1, 5s, 5s}, // the limit cuts every step
        {6, 5s, 5s}, {4, 90s, 90s}, {3, 90s, 60s},
        {6, 3600s, 600s}, // a higher limit does not stretch the last step
        {1, 0s, 1s}, // a wait of nothing would hammer the gateway
    };
    for (const Case &c : cases)
        EXPECT_EQ(retryDelay(c.failures, c.limit), c.wait)
            << c.failures << " failures, limit " << c.limit.count();
}

TEST(OutboxFile, KeepsEveryFieldThroughEncodingAndDecoding)
{
    const QList<StoredSms> messages = {
        {Queued, "(912)345-6789", "05.03.2024  07:09:03 Тревога Вход1 "},
        {Queued.addSecs(1), "(   )   -    ", ""},
        {Queued.addMSecs(1500), "tab\there", "line\nbreak\r\\back\\slash\\t not a tab"},
        {Queued.toLocalTime(), "", "Проверка отправки СМС сообщений"},
    };
    const QByteArray bytes = encodeOutbox(messages);
    const DecodedOutbox decoded = decodeOutbox(bytes);
    EXPECT_TRUE(decoded.problems.isEmpty()) << decoded.problems.join(u'\n').toStdString();
    EXPECT_EQ(decoded.messages, messages);
    // One line per message behind the header; escapes keep them one line each.
    EXPECT_EQ(bytes.count('\n'), 1 + messages.size());
    EXPECT_TRUE(bytes.startsWith("Kvelto outbox 1\n2024-03-05T07:09:03.000Z\t(912)345-6789\t"));
}

TEST(OutboxFile, AnEmptyOutboxIsTheHeaderAlone)
{
    EXPECT_EQ(encodeOutbox({}), QByteArray("Kvelto outbox 1\n"));
    for (const QByteArray &bytes :
        {QByteArray(), QByteArray("Kvelto outbox 1\n"), QByteArray("Kvelto outbox 1")}) {
        const DecodedOutbox decoded = decodeOutbox(bytes);
        EXPECT_TRUE(decoded.messages.isEmpty());
        EXPECT_TRUE(decoded.problems.isEmpty());
    }
}

TEST(OutboxFile, ReadsWhatItCanAndNamesEachLineItCannot)
{
    const QByteArray good = "2024-03-05T07:09:03.000Z\t(912)345-6789\tok\n";
    struct Case {
        const char *name;
        QByteArray bytes;
        int messages;
        QStringList problems;
    };
    const Case cases[] = {
        {"foreign header", "Something else\n" + good, 0,
            {"первая строка не \"Kvelto outbox 1\", файл не прочитан"}},
        {"two fields", "Kvelto outbox 1\n2024-03-05T07:09:03.000Z\tonly\n" + good, 1,
            {"строка 2 не разобрана"}},
        {"four fields", "Kvelto outbox 1\n" + good + "2024-03-05T07:09:03.000Z\ta\tb\tc\n", 1,
            {"строка 3 не разобрана"}},
        {"bad time", "Kvelto outbox 1\nyesterday\ta\tb\n" + good, 1, {"строка 2 не разобрана"}},
        {"unknown escape", "Kvelto outbox 1\n2024-03-05T07:09:03.000Z\ta\\x\tb\n" + good, 1,
            {"строка 2 не разобрана"}},
        {"backslash at the end", "Kvelto outbox 1\n2024-03-05T07:09:03.000Z\ta\tb\\\n" + good, 1,
            {"строка 2 не разобрана"}},
        {"empty line inside", "Kvelto outbox 1\n\n" + good, 1, {"строка 2 не разобрана"}},
        {"no line end at the end", "Kvelto outbox 1\n" + good.chopped(1), 1, {}},
        // Bytes that are not UTF-8 were never written by the program.
        {"not UTF-8", "Kvelto outbox 1\n2024-03-05T07:09:03.000Z\ta\tb\xFF\n" + good, 1,
            {"строка 2 не разобрана"}},
        {"not UTF-8 header", "Kvelto outbox 1\xC0\n" + good, 0,
            {"первая строка не \"Kvelto outbox 1\", файл не прочитан"}},
        // However many, the damage is told in one short line.
        {"two damaged", "Kvelto outbox 1\nx\ny\n" + good, 1, {"строки 2, 3 не разобраны"}},
        {"many damaged", "Kvelto outbox 1\n" + QByteArray("x\n").repeated(100000) + good, 1,
            {"строки 2, 3, 4, 5, 6 и ещё 99995 не разобраны"}},
    };
    for (const Case &c : cases) {
        const DecodedOutbox decoded = decodeOutbox(c.bytes);
        EXPECT_EQ(decoded.messages.size(), c.messages) << c.name;
        EXPECT_EQ(decoded.problems, c.problems) << c.name;
    }
}

TEST(GiveUp, TooOldAfterTheAgeAndABadNumberOnlyOnceItFailed)
{
    struct Case {
        const char *name;
        const char *phone;
        qint64 ageSeconds;
        bool failed;
        GiveUp verdict;
    };
    const Case cases[] = {
        {"fresh", "(912)345-6789", 0, false, GiveUp::No},
        {"fresh, failed", "(912)345-6789", 60, true, GiveUp::No},
        {"at the age", "(912)345-6789", 24 * 3600, false, GiveUp::No},
        {"past the age", "(912)345-6789", 24 * 3600 + 1, false, GiveUp::TooOld},
        {"past the age, failed", "(912)345-6789", 24 * 3600 + 1, true, GiveUp::TooOld},
        {"queued in the future", "(912)345-6789", -3600, true, GiveUp::No},
        {"empty field, first try", "(   )   -    ", 0, false, GiveUp::No},
        {"empty field, failed", "(   )   -    ", 0, true, GiveUp::BadNumber},
        {"country code, failed", "79123456789", 0, true, GiveUp::BadNumber},
        {"bad and old, failed", "(   )   -    ", 30 * 3600, true, GiveUp::BadNumber},
        {"bad and old, first try", "(   )   -    ", 30 * 3600, false, GiveUp::TooOld},
    };
    for (const Case &c : cases) {
        const StoredSms sms{Queued, QString::fromLatin1(c.phone), "text"};
        EXPECT_EQ(giveUp(sms, Queued.addSecs(c.ageSeconds), 24h, c.failed), c.verdict) << c.name;
    }
}

TEST(OutboxSettings, DefaultsAndTheValuesOfKveltoConf)
{
    QTemporaryDir dir;
    const OutboxSettings defaults = OutboxSettings::read(KveltoConf::load(dir.path()));
    EXPECT_EQ(defaults.backoffLimit, 600s);
    EXPECT_EQ(defaults.giveUpAge, 24h);

    ASSERT_TRUE(
        kvelto::test::writeKveltoConf(dir.path(), "[outbox]\nbackoff_limit = 5\ngive_up_hours = 0\n"));
    const KveltoConf conf = KveltoConf::load(dir.path());
    const OutboxSettings read = OutboxSettings::read(conf);
    EXPECT_EQ(read.backoffLimit, 5s);
    EXPECT_EQ(read.giveUpAge, 24h);
    EXPECT_EQ(conf.problems(),
        QStringList{"Kvelto.conf: неверное значение ключа outbox/give_up_hours: \"0\", используется 24"});
}

} // namespace
