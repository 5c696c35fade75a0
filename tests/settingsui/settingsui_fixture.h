#pragma once
// The window with its settings file: records are built here byte by byte,
// from the file's layout, not through the program's own encoder.

#include "app/mainform.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "ui_mainform.h"

#include <QFile>
#include <QtEndian>

#include <memory>

namespace kvelto::testing
{

// Offsets of the fields in the 224-byte file.
namespace at
{
constexpr int Left = 0, Top = 4, Port = 8, TimeExit = 12, TimeAlarm = 14, TimeIn = 16;
constexpr int Login = 18, Password = 35, Reserved = 52, Modes = 109, State = 117;
constexpr int TestPhone = 118, Phones = 132, PhoneField = 14, SmsTo = 202, Pad = 222;
constexpr int Size = 224;
} // namespace at

inline const QString IniName = QStringLiteral("Kvelto.ini");
inline const QString EmptyPhone = QStringLiteral("(   )   -    ");
inline const QString LoadFailure
    = QStringLiteral("Ошибка при открытии файла конфигурации, будут использованы настройки по умолчанию");

inline void putInt(QByteArray &b, int offset, qint32 value)
{
    qToLittleEndian(value, b.data() + offset);
}

inline qint32 intAt(const QByteArray &b, int offset)
{
    return qFromLittleEndian<qint32>(b.constData() + offset);
}

inline void putBytes(QByteArray &b, int offset, const QByteArray &bytes)
{
    b.replace(offset, bytes.size(), bytes);
}

// A length byte, then the characters.
inline void putShort(QByteArray &b, int offset, const QByteArray &bytes)
{
    b[offset] = char(bytes.size());
    putBytes(b, offset + 1, bytes);
}

inline QByteArray reservedPattern()
{
    QByteArray b;
    for (int i = 0; i < 57; ++i)
        b += char(0x80 + i);
    return b;
}

// Every field set, some of them to values that the window reads leniently.
inline QByteArray fullRecord()
{
    QByteArray b(at::Size, '\0');
    putInt(b, at::Left, 300);
    putInt(b, at::Top, 200);
    putBytes(b, at::Port, "$3BC");
    putBytes(b, at::TimeExit, "15");
    putBytes(b, at::TimeAlarm, "30");
    putBytes(b, at::TimeIn, "60");
    putShort(b, at::Login, "user01");
    putShort(b, at::Password, "\xEF\xE0\xF0\xEE\xEB\xFC"); // "пароль"
    putBytes(b, at::Reserved, reservedPattern());
    putBytes(b, at::Modes, QByteArray("\x02\x03\x04\x05\x06\x00\x07\x01", 8));
    b[at::State] = 5;
    putShort(b, at::TestPhone, "(912)555-0101");
    putShort(b, at::Phones + 0 * at::PhoneField, "(903)111-2233");
    putShort(b, at::Phones + 1 * at::PhoneField, "(4 5)1 3-  67"); // partly filled
    for (int n = 2; n < 5; ++n)
        putShort(b, at::Phones + n * at::PhoneField, "(   )   -    ");
    // Rows: arming, disarming, alarm, "Всегда" alarm; phone 1 first.
    putBytes(b, at::SmsTo,
        QByteArray("\x00\x01\x00\x02\x00"
                   "\x01\x00\x00\x00\x01"
                   "\x00\x00\x01\x00\x00"
                   "\x01\x01\x00\x00\xFF",
            20));
    putBytes(b, at::Pad, "\xAB\xCD");
    return b;
}

class SettingsUiTest : public WorkDirTest
{
protected:
    std::unique_ptr<TForm1> start() { return std::make_unique<TForm1>(environment()); }

    static void writeIni(const QByteArray &bytes)
    {
        QFile file(IniName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static QByteArray ini() { return fileBytes(IniName); }

    static QStringList logTexts() { return withoutStamps(logFileLines()); }

    QVector<ShownBox> boxes(BoxKind kind) const
    {
        QVector<ShownBox> out;
        for (const ShownBox &box : dialogs.shown)
            if (box.kind == kind)
                out << box;
        return out;
    }
};

} // namespace kvelto::testing
