#include "common/atomic_file.h"
#include "common/durable_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace kvelto;

namespace
{

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString &path)
{
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(AtomicFile, ReplacesWholeWithOwnerOnlyModeAndLeavesNothingBeside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("a much longer old content");
    old.close();
    ASSERT_TRUE(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    const FileResult r = replaceFile(path.toStdString(), "new");
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(contents(path), "new");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"state"});
}

TEST(AtomicFile, FailureKeepsTheOldContentAndRemovesItsNewFile)
{
    QTemporaryDir dir;
    // A folder in the file's place: the rename over it fails.
    ASSERT_TRUE(QDir(dir.path()).mkdir("state"));
    const FileResult intoFolder = replaceFile(dir.filePath("state").toStdString(), "x");
    EXPECT_FALSE(intoFolder.ok);
    EXPECT_FALSE(intoFolder.reason.empty());
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"state"});

    const FileResult noFolder = replaceFile(dir.filePath("missing/state").toStdString(), "x");
    EXPECT_FALSE(noFolder.ok);
    EXPECT_EQ(noFolder.reason, "No such file or directory");
}

TEST(DurableWriter, WritesInOrderAndANewerContentTakesTheWaitingPlace)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a");
    const QString b = dir.filePath("b");
    QStringList order;
    quint64 lastTicket = 0;
    {
        DurableWriter writer;
        QObject::connect(&writer, &DurableWriter::written,
            [&](quint64 ticket, const QString &path, bool ok, const QString &reason) {
                EXPECT_TRUE(ok) << reason.toStdString();
                order << QDir(dir.path()).relativeFilePath(path) + "=" + contents(path);
                lastTicket = std::max(lastTicket, ticket);
            });
        quint64 ticket = 0;
        for (int i = 0; i < 200; ++i) {
            writer.replace(a, QByteArray::number(i));
            ticket = writer.replace(b, QByteArray::number(i));
        }
        ASSERT_TRUE(writer.waitUntilDone(10000));
        EXPECT_TRUE(writer.isDone(ticket));
        EXPECT_EQ(contents(a), "199");
        EXPECT_EQ(contents(b), "199");
        QCoreApplication::processEvents();
        ASSERT_GE(order.size(), 2);
        // The last a may have been asked for while an earlier a was being
        // written, and so follow the waiting b: either order ends the run.
        QStringList lastTwo = order.mid(order.size() - 2);
        lastTwo.sort();
        EXPECT_EQ(lastTwo, QStringList({"a=199", "b=199"}));
        EXPECT_EQ(lastTicket, ticket);
        // Coalesced: far fewer replacements than asked for, a and b taking turns.
        EXPECT_LT(order.size(), 400);
        for (int i = 0; i < order.size(); ++i)
            EXPECT_TRUE(order[i].startsWith(i % 2 ? "b=" : "a=")) << order.join(' ').toStdString();

        // The last word before the writer goes is still written.
        writer.replace(a, "last");
    }
    EXPECT_EQ(contents(a), "last");
}

TEST(DurableWriter, ReportsAFailureAndGoesOn)
{
    QTemporaryDir dir;
    DurableWriter writer;
    QSignalSpy spy(&writer, &DurableWriter::written);
    writer.replace(dir.filePath("missing/x"), "1");
    const quint64 ok = writer.replace(dir.filePath("y"), "2");
    ASSERT_TRUE(writer.waitUntilDone(10000));
    EXPECT_TRUE(writer.isDone(ok));
    while (spy.size() < 2)
        ASSERT_TRUE(spy.wait(5000));
    EXPECT_FALSE(spy[0][2].toBool());
    EXPECT_EQ(spy[0][3].toString(), "No such file or directory");
    EXPECT_TRUE(spy[1][2].toBool());
    EXPECT_EQ(contents(dir.filePath("y")), "2");
}
