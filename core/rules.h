#pragma once
// The controller's small rules, kept in one place so that the tick, the
// settings and the tests all read a text the same way.

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace kvelto
{

enum TSecurityState : std::uint8_t {
    stDisarmed = 1,
    stExitDelay = 2,
    stArmed = 3,
    stEntryDelay = 4,
    stAlarm = 5,
    stAlwaysAlarm = 6,
};

enum TInputMode : std::uint8_t {
    imEntry = 1,
    imAlways = 2,
    imArm = 3,
    imDisarm = 4,
    imMode = 5,
    imDisabled = 6,
};

// Which gateway request is pending. The codes go into log lines; there is no 2.
enum TSMSMode : std::uint8_t {
    smIdle = 0,
    smBalance = 1,
    smMessage = 3,
};

// Mode of an input from the text of its mode box: the third character
// decides ("Вход", "Всегда", "Охрана", "Снятие", "Режим", "Отключен");
// any other character, or a shorter text, is "Вход".
TInputMode ModeFromText(const QString &text);

// The mode box item for a stored code; 0, 1 and codes above 6 are "Вход".
QString ModeText(int code);

// Ticks (100 ms) of a delay or siren-time text, by its first character:
// '5' 50, '1' 150, '3' 300, '6' 600, anything else (or nothing) 0.
int DelayTicksFromText(const QString &text);

// Seconds left of a countdown of ticks, as the countdown label shows them:
// 50 ticks show "5" down to 41, then "4" ... and "1" for the last ten.
QString countdownText(qint32 ticks);

// How long a "Всегда" loop held over a disarm (or since start) must rest
// closed before it is watched again, and the range Kvelto.conf may set.
inline constexpr int AlwaysSettleSeconds = 5;
inline constexpr int LeastAlwaysSettleSeconds = 1;
inline constexpr int MostAlwaysSettleSeconds = 600;

// The control register's bits of the outputs, each cleared while its output
// is on, and the byte with all of them off.
inline constexpr std::uint8_t CONTROL_GREEN = 0x01; // pin 1
inline constexpr std::uint8_t CONTROL_RED = 0x02; // pin 14
inline constexpr std::uint8_t CONTROL_SIREN = 0x08; // pin 17
inline constexpr std::uint8_t CONTROL_ALL_OFF = 0x2B;

// The byte for the port's control register: CONTROL_ALL_OFF less the bit of
// each output that is on.
std::uint8_t ControlByte(bool greenOn, bool redOn, bool sirenOn);

// The caption of the state indicator for a state: "Без охраны" ... "Тревога".
QString stateWords(quint8 state);

// The telephone number of a telephone field's text: its decimal digits as
// one number, "0" unless it lies in 9000000000..9999999999.
QString telephoneDigits(const QString &phoneText);

// Whole numbers 1..most separated by commas ("1, 3"), each once, in the
// order given; nothing when an item is not one of them or the list is empty.
std::optional<QList<int>> numberList(const QString &text, int most);

// The numbers of the inputs whose bits are set (bit i: input i+1), as the
// log names them: "5, 6".
QString inputNumbers(quint8 inputs);

// The figure a balance answer starts with, as written ("12.30 руб" gives
// "12.30"); empty when it does not start with a digit.
QString leadingFigure(const QString &answer);

// The port boxes' texts of the three ports, PORT_LPT1..PORT_LPT3 in order.
inline constexpr std::array<const char *, 3> PortTexts{"$3BC", "$378", "$278"};
// The port code of a port box's text, as typed: any text but "$3BC" and
// "$378" is the third port.
std::uint8_t portFromText(const QString &text);
// "$3BC", "$378" or "$278" for a port code; the third for any other code.
QString portText(std::uint8_t port);

} // namespace kvelto
