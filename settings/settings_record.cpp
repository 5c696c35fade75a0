#include "settings/settings_record.h"

#include <algorithm>

namespace kvelto
{

namespace L = settings_layout;

std::int32_t readInteger(std::span<const std::uint8_t, 4> field)
{
    const std::uint32_t u = std::uint32_t(field[0]) | std::uint32_t(field[1]) << 8
        | std::uint32_t(field[2]) << 16 | std::uint32_t(field[3]) << 24;
    return static_cast<std::int32_t>(u);
}

void writeInteger(std::span<std::uint8_t, 4> field, std::int32_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        field[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::string readCharacters(std::span<const std::uint8_t> field)
{
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

void writeCharacters(std::span<std::uint8_t> field, std::string_view text)
{
    const std::size_t n = std::min(field.size(), text.size());
    std::fill(std::copy_n(text.begin(), n, field.begin()), field.end(), std::uint8_t{0});
}

std::string readShortString(std::span<const std::uint8_t> field)
{
    if (field.empty())
        return {};
    const std::size_t n = std::min<std::size_t>(field[0], field.size() - 1);
    return std::string(field.begin() + 1, field.begin() + 1 + n);
}

void writeShortString(std::span<std::uint8_t> field, std::string_view text)
{
    if (field.empty())
        return;
    const std::size_t n = std::min(field.size() - 1, text.size());
    field[0] = static_cast<std::uint8_t>(n);
    writeCharacters(field.subspan(1), text.substr(0, n));
}

namespace
{

std::span<const std::uint8_t> at(const TSettingsBytes &b, std::size_t offset, std::size_t width)
{
    return std::span<const std::uint8_t>(b).subspan(offset, width);
}

std::span<std::uint8_t> at(TSettingsBytes &b, std::size_t offset, std::size_t width)
{
    return std::span<std::uint8_t>(b).subspan(offset, width);
}

template <std::size_t N>
void copyOut(const TSettingsBytes &b, std::size_t offset, std::array<std::uint8_t, N> &to)
{
    std::copy_n(b.begin() + offset, N, to.begin());
}

template <std::size_t N>
void copyIn(TSettingsBytes &b, std::size_t offset, const std::array<std::uint8_t, N> &from)
{
    std::copy(from.begin(), from.end(), b.begin() + offset);
}

} // namespace

TSettingsRecord decodeSettings(std::span<const std::uint8_t> bytes)
{
    const TSettingsBytes b = [&] {
        TSettingsBytes padded{};
        std::copy_n(bytes.begin(), std::min(bytes.size(), padded.size()), padded.begin());
        return padded;
    }();

    TSettingsRecord r;
    r.FormLeft = readInteger(at(b, L::FormLeft, 4).first<4>());
    r.FormTop = readInteger(at(b, L::FormTop, 4).first<4>());
    r.LptPort = readCharacters(at(b, L::LptPort, L::PORT_CHARS));
    r.TimeExit = readCharacters(at(b, L::TimeExit, L::DELAY_CHARS));
    r.TimeAlarm = readCharacters(at(b, L::TimeAlarm, L::DELAY_CHARS));
    r.TimeIn = readCharacters(at(b, L::TimeIn, L::DELAY_CHARS));
    r.Login = readShortString(at(b, L::Login, L::ACCOUNT_FIELD));
    r.Password = readShortString(at(b, L::Password, L::ACCOUNT_FIELD));
    copyOut(b, L::Reserved, r.Reserved);
    copyOut(b, L::InpMode, r.InpMode);
    r.SavedState = b[L::SavedState];
    r.TestPhone = readShortString(at(b, L::TestPhone, L::PHONE_FIELD));
    for (std::size_t n = 0; n < L::PHONES; ++n)
        r.Phone[n] = readShortString(at(b, L::Phone + n * L::PHONE_FIELD, L::PHONE_FIELD));
    for (std::size_t e = 0; e < L::EVENTS; ++e)
        for (std::size_t n = 0; n < L::PHONES; ++n)
            r.SmsTo[e][n] = readBoolean(b[L::SmsTo + e * L::PHONES + n]);
    copyOut(b, L::Pad, r.Pad);
    return r;
}

TSettingsBytes encodeSettings(const TSettingsRecord &r)
{
    TSettingsBytes b{};
    writeInteger(at(b, L::FormLeft, 4).first<4>(), r.FormLeft);
    writeInteger(at(b, L::FormTop, 4).first<4>(), r.FormTop);
    writeCharacters(at(b, L::LptPort, L::PORT_CHARS), r.LptPort);
    writeCharacters(at(b, L::TimeExit, L::DELAY_CHARS), r.TimeExit);
    writeCharacters(at(b, L::TimeAlarm, L::DELAY_CHARS), r.TimeAlarm);
    writeCharacters(at(b, L::TimeIn, L::DELAY_CHARS), r.TimeIn);
    writeShortString(at(b, L::Login, L::ACCOUNT_FIELD), r.Login);
    writeShortString(at(b, L::Password, L::ACCOUNT_FIELD), r.Password);
    copyIn(b, L::Reserved, r.Reserved);
    copyIn(b, L::InpMode, r.InpMode);
    b[L::SavedState] = r.SavedState;
    writeShortString(at(b, L::TestPhone, L::PHONE_FIELD), r.TestPhone);
    for (std::size_t n = 0; n < L::PHONES; ++n)
        writeShortString(at(b, L::Phone + n * L::PHONE_FIELD, L::PHONE_FIELD), r.Phone[n]);
    for (std::size_t e = 0; e < L::EVENTS; ++e)
        for (std::size_t n = 0; n < L::PHONES; ++n)
            b[L::SmsTo + e * L::PHONES + n] = writeBoolean(r.SmsTo[e][n]);
    copyIn(b, L::Pad, r.Pad);
    return b;
}

} // namespace kvelto
