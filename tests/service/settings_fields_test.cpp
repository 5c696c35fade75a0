// The settings by name: values taken as the window takes them, each touching
// its own field's bytes only; refused values touching nothing.
#include "common/codepage.h"
#include "service/settings_fields.h"

#include <gtest/gtest.h>

#include <QString>

using namespace kvelto;
using namespace kvelto::service;

namespace
{

// A record whose every byte is odd: junk behind the texts, a Boolean of 7,
// reserved bytes, so that a change that spills over shows.
TSettingsBytes busyRecord()
{
    TSettingsBytes b{};
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = std::uint8_t(0xA0 + i % 31);
    b[settings_layout::Login] = 3;
    b[settings_layout::Password] = 5;
    b[settings_layout::TestPhone] = 0;
    for (std::size_t n = 0; n < 5; ++n)
        b[settings_layout::Phone + n * settings_layout::PHONE_FIELD] = 2;
    return b;
}

// The bytes that differ between two records, as offsets.
std::vector<std::size_t> changedOffsets(const TSettingsBytes &a, const TSettingsBytes &b)
{
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            offsets.push_back(i);
    return offsets;
}

QByteArray bytesAt(const TSettingsBytes &b, std::size_t offset, std::size_t width)
{
    return QByteArray(reinterpret_cast<const char *>(b.data() + offset), qsizetype(width));
}

TEST(SettingsFields, TakenValuesWriteTheirFieldAndNothingElse)
{
    struct Case {
        const char *name;
        QString value;
        std::size_t offset;
        QByteArray bytes; // the field's bytes afterwards
    };
    const Case cases[] = {
        {"FormLeft", "-20", 0, QByteArray("\xEC\xFF\xFF\xFF", 4)},
        {"FormTop", "300", 4, QByteArray("\x2C\x01\x00\x00", 4)},
        {"LptPort", "$3bc", 8, "$3BC"},
        {"LptPort", "$378", 8, "$378"},
        {"TimeExit", "0", 12, "0 "},
        {"TimeAlarm", "15", 14, "15"},
        {"TimeIn", "60 Сек", 16, "60"},
        {"TimeIn", "5  Сек", 16, "5 "},
        {"Login", "user", 18, QByteArray("\x04user\0\0\0\0\0\0\0\0\0\0\0\0", 17)},
        {"Login", "", 18, QByteArray(17, '\0')},
        {"Login", "Пользователь-16ч", 18, QByteArray("\x10") + toCp1251("Пользователь-16ч")},
        {"Password", "s3cret", 35, QByteArray("\x06s3cret\0\0\0\0\0\0\0\0\0\0", 17)},
        {"InpMode1", "Всегда", 109, "\x02"},
        {"InpMode8", "Отключен", 116, "\x06"},
        {"InpMode4", "Вход", 112, "\x01"},
        {"TestPhone", "9001234567", 118, QByteArray("\x0D(900)123-4567")},
        {"Phone1", "(912)345-6789", 132, QByteArray("\x0D(912)345-6789")},
        {"Phone5", "912 345 67 89", 188, QByteArray("\x0D(912)345-6789")},
        {"Phone2", "", 146, QByteArray("\x0D(   )   -    ")},
        {"Phone3", "(   )   -    ", 160, QByteArray("\x0D(   )   -    ")},
        {"SmsArming2", "on", 203, "\x01"},
        {"SmsDisarming5", "off", 211, QByteArray(1, '\0')},
        {"SmsAlwaysAlarm1", "yes", 217, "\x01"},
        {"SmsAlarm1", "on", 212, "\x01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value.toStdString());
        const TSettingsBytes before = busyRecord();
        TSettingsBytes after = before;
        EXPECT_EQ(setField(after, QString::fromLatin1(c.name), c.value), QString());
        EXPECT_EQ(bytesAt(after, c.offset, std::size_t(c.bytes.size())), c.bytes);
        for (std::size_t offset : changedOffsets(before, after)) {
            EXPECT_GE(offset, c.offset);
            EXPECT_LT(offset, c.offset + std::size_t(c.bytes.size()));
        }
    }
}

TEST(SettingsFields, RefusedValuesChangeNoByte)
{
    const std::pair<const char *, QString> cases[] = {
        {"FormLeft", "left"},
        {"FormLeft", "12.5"},
        {"FormTop", "3000000000"},
        {"LptPort", "$3BD"},
        {"LptPort", "378"},
        {"LptPort", ""},
        {"TimeExit", "10"},
        {"TimeExit", "5 s"},
        {"TimeAlarm", ""},
        {"TimeIn", "-5"},
        {"Login", "seventeen-letters"},
        {"Login", "tab\there"},
        {"Login", "日本"},
        {"Password", "line\nbreak"},
        {"Password", "€🙂"},
        {"InpMode1", "вход"},
        {"InpMode2", "Door"},
        {"InpMode3", "3"},
        {"InpMode9", "Вход"},
        {"Phone1", "8123456789"},
        {"Phone1", "912345678"},
        {"Phone1", "91234567890"},
        {"Phone2", "+79123456789"},
        {"Phone3", "(912)345-678a"},
        {"TestPhone", "123"},
        {"SmsArming2", "maybe"},
        {"SmsArming1", "off"},
        {"SmsDisarming1", "no"},
        {"SmsAlarm1", "0"},
        {"SmsAlwaysAlarm6", "on"},
        {"SavedState", "3"},
        {"Reserved", "0"},
        {"login", "user"},
        {"", "x"},
    };
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(std::string(name) + "=" + value.toStdString());
        const TSettingsBytes before = busyRecord();
        TSettingsBytes after = before;
        EXPECT_NE(setField(after, QString::fromLatin1(name), value), QString());
        EXPECT_EQ(after, before);
    }
}

TEST(SettingsFields, WhatIsShownIsTakenBackAsItWas)
{
    TSettingsBytes record = designBytes();
    for (const auto &[name, value] : std::initializer_list<std::pair<const char *, QString>>{
             {"LptPort", "$378"}, {"TimeExit", "30"}, {"Login", "дом"}, {"InpMode2", "Охрана"},
             {"InpMode5", "Режим"}, {"Phone2", "9220001111"}, {"SmsAlwaysAlarm2", "on"}, {"FormLeft", "-3"}})
        ASSERT_EQ(setField(record, QString::fromLatin1(name), value), QString()) << name;

    const QStringList shown = showFields(record);
    EXPECT_TRUE(shown.contains("LptPort=$378"));
    EXPECT_TRUE(shown.contains("TimeExit=30"));
    EXPECT_TRUE(shown.contains("TimeAlarm=5"));
    EXPECT_TRUE(shown.contains("Login=дом"));
    EXPECT_TRUE(shown.contains("InpMode2=Охрана"));
    EXPECT_TRUE(shown.contains("Phone2=(922)000-1111"));
    EXPECT_TRUE(shown.contains("Phone3="));
    EXPECT_TRUE(shown.contains("TestPhone=(999)123-4567"));
    EXPECT_TRUE(shown.contains("SmsArming1=on"));
    EXPECT_TRUE(shown.contains("SmsAlwaysAlarm1=off"));
    EXPECT_TRUE(shown.contains("SmsAlwaysAlarm2=on"));
    EXPECT_EQ(shown.size(), 2 + 1 + 3 + 2 + 8 + 1 + 5 + 20);

    // Every shown line, set again on a record of zeros, gives the same record.
    TSettingsBytes again{};
    for (const QString &line : shown) {
        const qsizetype equals = line.indexOf(u'=');
        if (line.startsWith("Password="))
            continue;
        EXPECT_EQ(setField(again, line.left(equals), line.mid(equals + 1)), QString()) << line.toStdString();
    }
    again[settings_layout::SavedState] = record[settings_layout::SavedState];
    EXPECT_EQ(again, record);
}

TEST(SettingsFields, ThePasswordIsShownAsOneStarPerCharacter)
{
    TSettingsBytes record = designBytes();
    EXPECT_TRUE(showFields(record).contains("Password="));
    ASSERT_EQ(setField(record, "Password", "тайна"), QString());
    const QStringList shown = showFields(record);
    EXPECT_TRUE(shown.contains("Password=*****"));
    EXPECT_FALSE(shown.join('\n').contains("тайна"));
}

TEST(SettingsFields, ValuesNoListHoldsAreShownAsStored)
{
    TSettingsBytes record{};
    const QStringList shown = showFields(record);
    EXPECT_TRUE(shown.contains("LptPort="));
    EXPECT_TRUE(shown.contains("TimeExit="));
    EXPECT_TRUE(shown.contains("InpMode1=Вход")); // code 0 reads as "Вход"
    EXPECT_TRUE(shown.contains("Phone1="));
    EXPECT_TRUE(shown.contains("SmsArming1=on")); // the window keeps it checked
    EXPECT_TRUE(shown.contains("SmsArming2=off"));
    record[settings_layout::TimeIn] = '7';
    record[settings_layout::TimeIn + 1] = 'x';
    EXPECT_TRUE(showFields(record).contains("TimeIn=7x"));
}

} // namespace
