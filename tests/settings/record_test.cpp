#include "settings_fixtures.h"
#include "settings/settings_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

std::vector<std::uint8_t> slice(const TSettingsBytes &b, std::size_t offset, std::size_t n)
{
    return {b.begin() + offset, b.begin() + offset + n};
}

} // namespace

TEST(SettingsRecord, DesignValuesAtTheirOffsets)
{
    const TSettingsBytes b = encodeSettings(designRecord());
    const std::vector<std::uint8_t> modes(8, 1);
    const struct {
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {0, {0xCF, 0, 0, 0}},
        {4, {0x79, 0, 0, 0}},
        {8, bytesOf("$278")},
        {12, bytesOf("0 ")},
        {14, bytesOf("5 ")},
        {16, bytesOf("5 ")},
        {109, modes},
        {118, bytesOf("\x0D(999)123-4567")},
        {132, bytesOf("\x0D(   )   -    ")},
        {202, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(slice(b, c.offset, c.bytes.size()), c.bytes) << "offset " << c.offset;
}

TEST(SettingsRecord, SeedCorpusRecordIsTheDesignValues)
{
    const std::vector<std::uint8_t> seed = readFileBytes(std::string(KVELTO_SETTINGS_CORPUS) + "/design.bin");
    const TSettingsBytes b = encodeSettings(designRecord());
    EXPECT_EQ(seed, std::vector<std::uint8_t>(b.begin(), b.end()));
    EXPECT_EQ(decodeSettings(seed), designRecord());
}

TEST(SettingsRecord, ZeroRecordDecodesToEmptyTextsAndEntryModes)
{
    const TSettingsBytes zeros{};
    const TSettingsRecord r = decodeSettings(zeros);
    EXPECT_EQ(r, TSettingsRecord{});
    EXPECT_EQ(r.FormLeft, 0);
    EXPECT_EQ(r.FormTop, 0);
    for (const std::string *t : {&r.LptPort, &r.TimeExit, &r.TimeAlarm, &r.TimeIn, &r.Login, &r.Password,
             &r.TestPhone, &r.Phone[0], &r.Phone[4]})
        EXPECT_TRUE(t->empty());
    for (std::uint8_t code : r.InpMode)
        EXPECT_EQ(code, 0); // shown as "Вход"
    for (const auto &row : r.SmsTo)
        for (bool on : row)
            EXPECT_FALSE(on);
    EXPECT_EQ(encodeSettings(r), zeros);
}

TEST(SettingsRecord, IntegersLittleEndianSigned)
{
    const struct {
        std::int32_t value;
        std::array<std::uint8_t, 4> bytes;
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {207, {0xCF, 0, 0, 0}},
        {0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {-8, {0xF8, 0xFF, 0xFF, 0xFF}}, // a window left of the screen
        {INT32_MIN, {0, 0, 0, 0x80}},
        {INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto &c : cases) {
        std::array<std::uint8_t, 4> field{};
        writeInteger(field, c.value);
        EXPECT_EQ(field, c.bytes) << c.value;
        EXPECT_EQ(readInteger(c.bytes), c.value);
    }
}

TEST(SettingsRecord, CharacterFields)
{
    const struct {
        std::string text;
        std::string field; // 4 bytes as written
        std::string readBack;
    } cases[] = {
        // clang-format off
        {"$278", "$278", "$278"},
        {"$2", std::string("$2\0\0", 4), "$2"},  // a typed port of two characters
        {"", std::string(4, '\0'), ""},          // a port box emptied by a search
        {"$3780", "$378", "$378"},               // longer texts are cut
        {"\xC2\xF5", std::string("\xC2\xF5\0\0", 4), "\xC2\xF5"}, // Windows-1251 bytes
        // clang-format on
    };
    for (const auto &c : cases) {
        std::array<std::uint8_t, 4> field;
        field.fill(0xEE); // whatever was there before
        writeCharacters(field, c.text);
        EXPECT_EQ(std::string(field.begin(), field.end()), c.field) << c.text;
        EXPECT_EQ(readCharacters(field), c.readBack) << c.text;
    }
    // A reader stops at the first 0 byte, whatever follows it.
    const std::array<std::uint8_t, 4> gap{'A', 0, 'B', 'C'};
    EXPECT_EQ(readCharacters(gap), "A");
    const std::array<std::uint8_t, 2> delayGap{0, '5'};
    EXPECT_EQ(readCharacters(delayGap), "");
}

TEST(SettingsRecord, ShortStringsOfCapacitySixteen)
{
    const std::string sixteen = "abcdefghijklmnop";
    const struct {
        std::string text;
        std::uint8_t length;
        std::string characters;
    } cases[] = {
        {"", 0, ""},
        {"user", 4, "user"},
        {sixteen, 16, sixteen}, // fills the field exactly
        {sixteen + "q", 16, sixteen}, // the 17th never reaches the file
        {std::string(40, 'x'), 16, std::string(16, 'x')},
    };
    for (const auto &c : cases) {
        std::array<std::uint8_t, 17> field;
        field.fill('#'); // a longer, earlier value
        writeShortString(field, c.text);
        EXPECT_EQ(field[0], c.length) << c.text;
        const std::string rest(field.begin() + 1, field.end());
        EXPECT_EQ(rest, c.characters + std::string(16 - c.characters.size(), '\0')) << c.text;
        EXPECT_EQ(readShortString(field), c.characters);
    }
}

TEST(SettingsRecord, LengthByteLimitedToTheCapacity)
{
    TSettingsBytes b = encodeSettings(designRecord());
    const struct {
        std::size_t offset;
        std::size_t capacity;
        std::string TSettingsRecord::*field;
    } cases[] = {
        {18, 16, &TSettingsRecord::Login},
        {35, 16, &TSettingsRecord::Password},
        {118, 13, &TSettingsRecord::TestPhone},
    };
    for (const auto &c : cases) {
        for (std::size_t i = 1; i <= c.capacity; ++i)
            b[c.offset + i] = 'a' + (i - 1) % 26;
        for (std::uint8_t length : {std::uint8_t(c.capacity + 1), std::uint8_t(200), std::uint8_t(255)}) {
            b[c.offset] = length;
            const TSettingsRecord r = decodeSettings(b);
            EXPECT_EQ(r.*c.field, std::string("abcdefghijklmnop").substr(0, c.capacity))
                << "offset " << c.offset << " length " << int(length);
            EXPECT_EQ(encodeSettings(r)[c.offset], c.capacity);
        }
    }
    // Nothing of the next field came in: Password and Phone[1] read as they were written.
    const TSettingsRecord r = decodeSettings(b);
    EXPECT_EQ(r.Phone[0], "(   )   -    ");
}

TEST(SettingsRecord, ShortLoginAfterALongOne)
{
    TSettingsRecord r;
    r.Login = "averyverylonglog";
    TSettingsBytes b = encodeSettings(r);
    r.Login = "bob";
    b = encodeSettings(r);
    EXPECT_EQ(slice(b, 18, 17), bytesOf(std::string(1, '\x03') + "bob" + std::string(13, '\0')));

    // A file from elsewhere with old characters behind a short login.
    TSettingsBytes foreign = b;
    const std::string stale = "verylonglog!!";
    std::copy(stale.begin(), stale.end(), foreign.begin() + 22);
    const TSettingsRecord read = decodeSettings(foreign);
    EXPECT_EQ(read.Login, "bob");
    EXPECT_EQ(encodeSettings(read), b); // written back without them
}

TEST(SettingsRecord, ModeAndStateCodesKeptAsTheyAre)
{
    TSettingsBytes b{};
    const std::array<std::uint8_t, 8> modes{0, 7, 1, 2, 3, 4, 5, 6};
    std::copy(modes.begin(), modes.end(), b.begin() + 109);
    b[117] = 3; // armed at the last button save
    const TSettingsRecord r = decodeSettings(b);
    EXPECT_EQ(r.InpMode, modes);
    EXPECT_EQ(r.SavedState, 3);
    EXPECT_EQ(encodeSettings(r), b);
}

TEST(SettingsRecord, BooleansAtTheirOffsets)
{
    for (std::size_t e = 0; e < 4; ++e) {
        for (std::size_t n = 0; n < 5; ++n) {
            TSettingsRecord r;
            r.SmsTo[e][n] = true;
            const TSettingsBytes b = encodeSettings(r);
            for (std::size_t i = 202; i < 222; ++i)
                EXPECT_EQ(b[i], i == 202 + 5 * e + n ? 1 : 0) << e << "," << n << " byte " << i;
        }
    }
    const struct {
        std::uint8_t byte;
        bool value;
    } reads[] = {{0, false}, {1, true}, {2, true}, {0x80, true}, {0xFF, true}};
    for (const auto &c : reads) {
        TSettingsBytes b{};
        b[219] = c.byte;
        const TSettingsRecord r = decodeSettings(b);
        EXPECT_EQ(r.SmsTo[3][2], c.value) << int(c.byte);
        EXPECT_EQ(encodeSettings(r)[219], c.value ? 1 : 0);
    }
}

TEST(SettingsRecord, ReservedAndPadKeptAsRead)
{
    TSettingsBytes b = encodeSettings(designRecord());
    for (std::size_t i = 52; i < 109; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    b[222] = 0xAA;
    b[223] = 0x55;
    TSettingsRecord r = decodeSettings(b);
    EXPECT_EQ(encodeSettings(r), b); // nothing changed: byte for byte

    r.Login = "changed";
    r.SmsTo[3][4] = true;
    const TSettingsBytes after = encodeSettings(r);
    EXPECT_EQ(slice(after, 52, 57), slice(b, 52, 57));
    EXPECT_EQ(slice(after, 222, 2), slice(b, 222, 2));
}

TEST(SettingsRecord, ShortInputKeepsItsBytesAndZerosTheRest)
{
    const TSettingsBytes full = encodeSettings(designRecord());
    const struct {
        std::size_t length;
        TSettingsRecord expected;
    } cases[] = {
        {0, TSettingsRecord{}},
        {10,
            [] {
                TSettingsRecord r;
                r.FormLeft = 207;
                r.FormTop = 121;
                r.LptPort = "$2";
                return r;
            }()},
        {100,
            [] {
                TSettingsRecord r;
                r.FormLeft = 207;
                r.FormTop = 121;
                r.LptPort = "$278";
                r.TimeExit = "0 ";
                r.TimeAlarm = r.TimeIn = "5 ";
                return r;
            }()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeSettings(std::span<const std::uint8_t>(full).first(c.length)), c.expected)
            << c.length;

    // A longer input: its first 224 bytes.
    std::vector<std::uint8_t> longer(full.begin(), full.end());
    longer.resize(300, 0x77);
    EXPECT_EQ(decodeSettings(longer), designRecord());
}

TEST(SettingsRecord, FieldTableCoversTheRecord)
{
    std::size_t total = 0;
    for (const TFieldSpan &f : settings_layout::fields)
        total += f.width;
    EXPECT_EQ(total, SETTINGS_RECORD_SIZE);
    EXPECT_EQ(settings_layout::fields[6].offset, 18u); // Login
    EXPECT_EQ(settings_layout::fields[11].offset, 118u); // TestPhone
    EXPECT_EQ(settings_layout::fields[16].offset, 188u); // Phone[5]
}
