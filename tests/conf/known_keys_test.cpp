// The keys Kvelto reads, told when the file has others, and documented
// where a user looks: the README and the manual.
#include "conf/known_keys.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kvelto;

namespace
{

// Reads a file by its path under KVELTO_SOURCE_DIR. A failed open is recorded as a test failure
// but does not stop the test: the caller then gets an empty string, and its own searches fail too.
QString sourceText(const char *name)
{
    QFile file(QStringLiteral(KVELTO_SOURCE_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

TEST(KnownKeys, AGroupOrKeyNotReadIsToldAndUsersTakeAnyName)
{
    // Three entries are wrong here: stray stands before any group, hots is not a key of mqtt, and
    // mqt is not a group. The names under users must raise nothing.
    const KveltoConf conf = KveltoConf::fromBytes("stray = 1\n"
                                                  "[mqtt]\nhost = broker\nhots = broker\n"
                                                  "[gateway]\nhost = sms.example\n"
                                                  "[mqt]\nhost = broker\n"
                                                  "[users]\nАнна = 2468\nboris = 1357\n");
    // The comparison covers order and count as well: the host under [mqt] gets no line of its own,
    // since the line for the group covers it.
    EXPECT_EQ(unknownConfKeys(conf),
        (QStringList{QStringLiteral("Kvelto.conf: ключ stray вне группы не читается"),
            QStringLiteral("Kvelto.conf: неизвестная группа [mqt], её ключи не читаются"),
            QStringLiteral("Kvelto.conf: неизвестный ключ mqtt/hots не читается")}));
    EXPECT_TRUE(unknownConfKeys(KveltoConf::fromBytes("[outbox]\nbackoff_limit = 60\n")).isEmpty());
}

TEST(KnownKeys, EveryKeyIsInTheReadmeAndTheManualAndTheManualNamesNoOther)
{
    const QString readme = sourceText("README.md");
    const QString manual = sourceText("docs/kvelto.1");
    for (const QString &key : knownConfKeys()) {
        const QString name = key.section(u'/', 1);
        // The manual must give the full group/key form. The word boundaries keep a longer name
        // from counting, so mqtt/hosts would not pass for mqtt/host.
        EXPECT_TRUE(manual.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(key))))
            << key.toStdString() << " is not in docs/kvelto.1";
        const QString group = key.section(u'/', 0, 0);
        // For mqtt/host the README may write `host`, `mqtt/host` or `[mqtt] host`, backquotes
        // included.
        EXPECT_TRUE(readme.contains(u'`' + name + u'`') || readme.contains(u'`' + key + u'`')
            || readme.contains(QStringLiteral("`[%1] %2`").arg(group, name)))
            << key.toStdString() << " is not in README.md";
    }
    // The way back, from manual to table, looks only under the groups listed here, so other text
    // with a slash is not taken for a key.
    static const QRegularExpression named(
        QStringLiteral("\\b(guard|wiring_board|gateway|outbox|daily|trouble|mqtt|web)/[a-z_]+"));
    for (auto match = named.globalMatch(manual); match.hasNext();) {
        const QString key = match.next().captured(0);
        EXPECT_TRUE(knownConfKeys().contains(key)) << key.toStdString() << " in docs/kvelto.1 is not read";
    }
}

// A key read in the program's sources that the table lacks would be told
// as unknown to every user who sets it.
TEST(KnownKeys, EveryKeyTheProgramReadsIsKnown)
{
    // Matches a literal key handed straight to one of these readers and captures it:
    // integer(QStringLiteral("outbox/backoff_limit")) gives outbox/backoff_limit. The \s* also
    // spans a line break after the bracket.
    static const QRegularExpression read(QStringLiteral(
        "(?:integer|text|flag|has|readFlag\\(conf,)\\s*\\(?\\s*QStringLiteral\\(\"([a-z_]+/[a-z_]+)\"\\)"));
    int seen = 0;
    QDirIterator files(QStringLiteral(KVELTO_SOURCE_DIR), {QStringLiteral("*.cpp")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(QStringLiteral(KVELTO_SOURCE_DIR)).relativeFilePath(path);
        // The path is taken relative to the source root, so a checkout that itself lies under a
        // directory named build is still searched.
        if (relative.startsWith(u"tests/") || relative.startsWith(u"build"))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = read.globalMatch(text); match.hasNext();) {
            const QString key = match.next().captured(1);
            ++seen;
            EXPECT_TRUE(knownConfKeys().contains(key))
                << key.toStdString() << " read in " << relative.toStdString();
        }
    }
    // Without this floor a pattern that matched nothing would let the test pass unchecked. It
    // counts reads, so a key read twice counts twice.
    EXPECT_GT(seen, 20) << "the pattern finds the reads";
}

} // namespace
