#pragma once
// The settings record: one binary record of 224 bytes, no header, no magic,
// no checksum. Texts are kept as Windows-1251 bytes; the window converts them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kvelto
{

inline constexpr std::size_t SETTINGS_RECORD_SIZE = 224;

using TSettingsBytes = std::array<std::uint8_t, SETTINGS_RECORD_SIZE>;

// Every field as it lies in the file. The record follows this table without
// gaps; the fuzzer and the tests walk it.
enum class TFieldKind : std::uint8_t {
    Integer, // signed 32-bit, little-endian
    Characters, // text up to the first 0 byte, zero-filled behind
    ShortString, // length byte, then the characters, zero-filled behind
    Codes, // unsigned bytes, kept as they are
    Booleans, // 0 or 1 written, anything but 0 read as true
    Opaque, // never read or set: kept as loaded
};

struct TFieldSpan {
    std::string_view name;
    std::size_t offset;
    std::size_t width;
    TFieldKind kind;
};

namespace settings_layout
{
inline constexpr std::size_t FormLeft = 0;
inline constexpr std::size_t FormTop = 4;
inline constexpr std::size_t LptPort = 8;
inline constexpr std::size_t TimeExit = 12;
inline constexpr std::size_t TimeAlarm = 14;
inline constexpr std::size_t TimeIn = 16;
inline constexpr std::size_t Login = 18;
inline constexpr std::size_t Password = 35;
inline constexpr std::size_t Reserved = 52;
inline constexpr std::size_t InpMode = 109;
inline constexpr std::size_t SavedState = 117;
inline constexpr std::size_t TestPhone = 118;
inline constexpr std::size_t Phone = 132; // five fields of PHONE_FIELD bytes
inline constexpr std::size_t SmsTo = 202; // four rows of five Booleans
inline constexpr std::size_t Pad = 222;

inline constexpr std::size_t PORT_CHARS = 4;
inline constexpr std::size_t DELAY_CHARS = 2;
inline constexpr std::size_t ACCOUNT_CAPACITY = 16; // Login, Password
inline constexpr std::size_t PHONE_CAPACITY = 13;
inline constexpr std::size_t ACCOUNT_FIELD = ACCOUNT_CAPACITY + 1;
inline constexpr std::size_t PHONE_FIELD = PHONE_CAPACITY + 1;
inline constexpr std::size_t RESERVED_BYTES = 57;
inline constexpr std::size_t INPUTS = 8;
inline constexpr std::size_t PHONES = 5;
inline constexpr std::size_t EVENTS = 4; // arming, disarming, alarm, "Всегда" alarm
inline constexpr std::size_t PAD_BYTES = 2;

inline constexpr std::array<TFieldSpan, 19> fields{{
    {"FormLeft", FormLeft, 4, TFieldKind::Integer},
    {"FormTop", FormTop, 4, TFieldKind::Integer},
    {"LptPort", LptPort, PORT_CHARS, TFieldKind::Characters},
    {"TimeExit", TimeExit, DELAY_CHARS, TFieldKind::Characters},
    {"TimeAlarm", TimeAlarm, DELAY_CHARS, TFieldKind::Characters},
    {"TimeIn", TimeIn, DELAY_CHARS, TFieldKind::Characters},
    {"Login", Login, ACCOUNT_FIELD, TFieldKind::ShortString},
    {"Password", Password, ACCOUNT_FIELD, TFieldKind::ShortString},
    {"Reserved", Reserved, RESERVED_BYTES, TFieldKind::Opaque},
    {"InpMode", InpMode, INPUTS, TFieldKind::Codes},
    {"SavedState", SavedState, 1, TFieldKind::Codes},
    {"TestPhone", TestPhone, PHONE_FIELD, TFieldKind::ShortString},
    {"Phone[1]", Phone + 0 * PHONE_FIELD, PHONE_FIELD, TFieldKind::ShortString},
    {"Phone[2]", Phone + 1 * PHONE_FIELD, PHONE_FIELD, TFieldKind::ShortString},
    {"Phone[3]", Phone + 2 * PHONE_FIELD, PHONE_FIELD, TFieldKind::ShortString},
    {"Phone[4]", Phone + 3 * PHONE_FIELD, PHONE_FIELD, TFieldKind::ShortString},
    {"Phone[5]", Phone + 4 * PHONE_FIELD, PHONE_FIELD, TFieldKind::ShortString},
    {"SmsTo", SmsTo, (EVENTS * PHONES), TFieldKind::Booleans},
    {"Pad", Pad, PAD_BYTES, TFieldKind::Opaque},
}};

constexpr bool contiguous()
{
    for (std::size_t i = 0; i + 1 < fields.size(); ++i)
        if (fields[i].offset + fields[i].width != fields[i + 1].offset)
            return false;
    return fields.front().offset == 0 && fields.back().offset + fields.back().width == SETTINGS_RECORD_SIZE;
}
static_assert(contiguous(), "the record's fields follow one another");
} // namespace settings_layout

// A record that was never loaded is all zeros.
struct TSettingsRecord {
    std::int32_t FormLeft = 0;
    std::int32_t FormTop = 0;
    std::string LptPort; // at most 4 characters
    std::string TimeExit; // at most 2 characters each
    std::string TimeAlarm;
    std::string TimeIn;
    std::string Login; // at most 16 characters each
    std::string Password;
    std::array<std::uint8_t, settings_layout::RESERVED_BYTES> Reserved{};
    std::array<std::uint8_t, settings_layout::INPUTS> InpMode{}; // TInputMode codes
    std::uint8_t SavedState = 0; // TSecurityState code, never applied
    std::string TestPhone; // at most 13 characters each
    std::array<std::string, settings_layout::PHONES> Phone;
    // SmsTo[event][phone], both from 0 here (the window names them from 1).
    std::array<std::array<bool, settings_layout::PHONES>, settings_layout::EVENTS> SmsTo{};
    std::array<std::uint8_t, settings_layout::PAD_BYTES> Pad{};

    bool operator==(const TSettingsRecord &) const = default;
};

// Field conversions. Each takes the field's own bytes (its span in the
// record), so nothing reads or writes past the field.
std::int32_t readInteger(std::span<const std::uint8_t, 4> field);
void writeInteger(std::span<std::uint8_t, 4> field, std::int32_t value);

// The characters up to the first 0 byte.
std::string readCharacters(std::span<const std::uint8_t> field);
// The first characters of the text, 0 bytes in the positions past its end.
void writeCharacters(std::span<std::uint8_t> field, std::string_view text);

// Capacity is the field's width less the length byte; a length byte above the
// capacity is taken as the capacity.
std::string readShortString(std::span<const std::uint8_t> field);
// Longer texts are cut to the capacity; 0 bytes follow the characters.
void writeShortString(std::span<std::uint8_t> field, std::string_view text);

constexpr bool readBoolean(std::uint8_t byte)
{
    return byte != 0;
}
constexpr std::uint8_t writeBoolean(bool value)
{
    return value ? 1 : 0;
}

// Decodes a record from the first 224 bytes; fewer bytes (a short file) are
// taken as they are and the rest of the record is 0.
TSettingsRecord decodeSettings(std::span<const std::uint8_t> bytes);

// The 224 bytes of the record. A record decoded from bytes that this program
// wrote encodes back to the same bytes; from other bytes, only what a reader
// ignores comes out different (zeros behind texts, 1 for a true Boolean, a
// length byte limited to the capacity).
TSettingsBytes encodeSettings(const TSettingsRecord &record);

// Telephone 1 always gets the arming, disarming and alarm messages: those
// boxes of the window stay ticked and are neither read back nor taken from
// the window (event and phone from 0).
constexpr bool fixedSmsBox(std::size_t event, std::size_t phone)
{
    return phone == 0 && event < 3;
}

// The values of the window's design as a record: what a folder without a
// settings file starts from. No state is saved in it.
TSettingsRecord designRecord();

} // namespace kvelto
