#include "conf/kvelto_conf.h"
#include "support/conf_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvelto;

TEST(KveltoConf, MissingFileGivesDefaultsWithoutTrouble)
{
    QTemporaryDir dir;
    const KveltoConf conf = KveltoConf::load(dir.path());
    EXPECT_EQ(conf.text("mqtt/host", "none"), "none");
    EXPECT_EQ(conf.integer("mqtt/port", 1883, 1, 65535), 1883);
    EXPECT_TRUE(conf.flag("service/restore", true));
    EXPECT_FALSE(conf.has("mqtt/host"));
    EXPECT_TRUE(conf.problems().isEmpty());
    EXPECT_EQ(conf.path(), dir.filePath("Kvelto.conf"));
}

TEST(KveltoConf, ReadsGroupsAndRefusesBadValuesByName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(kvelto::test::writeKveltoConf(dir.path(),
        "[mqtt]\n"
        "host = broker.lan\n"
        "port = 70000\n"
        "retain = Yes\n"
        "topic = a,b\n"
        "user =\n"
        "[outbox]\n"
        "give_up_hours = 12\n"
        "verbose = perhaps\n"));
    const KveltoConf conf = KveltoConf::load(dir.path());
    EXPECT_EQ(conf.text("mqtt/host", ""), "broker.lan");
    EXPECT_EQ(conf.text("mqtt/topic", ""), "a,b");
    EXPECT_TRUE(conf.has("mqtt/user"));
    EXPECT_EQ(conf.text("mqtt/user", "x"), "");
    EXPECT_TRUE(conf.flag("mqtt/retain", false));
    EXPECT_EQ(conf.integer("outbox/give_up_hours", 24, 1, 720), 12);
    EXPECT_EQ(conf.integer("mqtt/port", 1883, 1, 65535), 1883);
    EXPECT_TRUE(conf.flag("outbox/verbose", true));
    conf.integer("mqtt/port", 1883, 1, 65535); // asked twice, told once
    EXPECT_EQ(conf.problems(),
        QStringList({"Kvelto.conf: неверное значение ключа mqtt/port: \"70000\", используется 1883",
            "Kvelto.conf: неверное значение ключа outbox/verbose: \"perhaps\", используется true"}));
}

TEST(KveltoConf, UnreadableFileIsOneTroubleAndDefaults)
{
    QTemporaryDir dir;
    // A folder of that name cannot be read as a file, even by root.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Kvelto.conf"));
    const KveltoConf conf = KveltoConf::load(dir.path());
    EXPECT_EQ(conf.text("mqtt/host", "d"), "d");
    ASSERT_EQ(conf.problems().size(), 1);
    EXPECT_TRUE(conf.problems()[0].startsWith("Не удаётся прочитать файл Kvelto.conf: "))
        << conf.problems()[0].toStdString();
}

TEST(KveltoConf, AFileOthersCanReadIsToldButStillRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(kvelto::test::writeKveltoConf(
        dir.path(), "[mqtt]\nhost = broker.lan\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const KveltoConf conf = KveltoConf::load(dir.path());
    EXPECT_EQ(conf.text("mqtt/host", ""), "broker.lan");
    EXPECT_EQ(conf.problems(),
        QStringList{"Файл Kvelto.conf доступен не только владельцу, а в нём могут быть пароли: chmod 600 "
                    "Kvelto.conf"});
}

// The INI reader keeps what it parsed by file name, size and time: texts
// of one length read in quick succession must still give their own keys.
TEST(KveltoConf, TextsOfOneLengthReadInARowGiveTheirOwnKeys)
{
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(KveltoConf::fromBytes("[a]\nkey=1\n").text("a/key", ""), "1");
        EXPECT_EQ(KveltoConf::fromBytes("[a]\nkey=2\n").text("a/key", ""), "2");
    }
}
