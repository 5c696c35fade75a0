// The port's lines as the controller sees them, the switch of the data lines
// to input, and the search for ports.
#include "app/mainform.h"

#include "app/text_follower.h"
#include "ui_mainform.h"

using namespace lptio;

namespace
{

quint8 portFromText(const QString &text)
{
    if (text == QLatin1String("$3BC"))
        return PORT_LPT1;
    if (text == QLatin1String("$378"))
        return PORT_LPT2;
    return PORT_LPT3;
}

} // namespace

void TForm1::bindPortSelection()
{
    kvelto::followText(
        ui->ComboBoxLPT, this, [this](const QString &text) { selectedPort_ = portFromText(text); });
}

quint8 TForm1::SelectedPort() const
{
    return selectedPort_;
}

quint8 TForm1::readDataLines()
{
    // After close the connection is gone; the lines then read closed.
    if (!Lpt)
        return 0;
    // A port that stops answering holds the levels last read: all lines
    // read closed would disarm through a key switch and end a fire alarm's
    // latch, all open would arm. The trouble is reported instead.
    quint8 lines = 0;
    if (!Lpt->ReadRegister(SelectedPort(), REG_DATA, lines)) {
        portFailed_ = true;
        return lastGoodLines_;
    }
    lastGoodLines_ = lines;
    return lines;
}

bool TForm1::ReadInput(int input)
{
    return (readDataLines() >> (input - 1)) & 1;
}

bool TForm1::ReadInp2()
{
    return ReadInput(1);
}
bool TForm1::ReadInp3()
{
    return ReadInput(2);
}
bool TForm1::ReadInp4()
{
    return ReadInput(3);
}
bool TForm1::ReadInp5()
{
    return ReadInput(4);
}
bool TForm1::ReadInp6()
{
    return ReadInput(5);
}
bool TForm1::ReadInp7()
{
    return ReadInput(6);
}
bool TForm1::ReadInp8()
{
    return ReadInput(7);
}
bool TForm1::ReadInp9()
{
    return ReadInput(8);
}

bool TForm1::IsDataInputMode()
{
    const quint8 port = SelectedPort();
    const bool inputBit = Lpt->ReadRegister(port, REG_CONTROL) & CTRL_BIDIR;
    return Lpt->IsBidirectional(port) && inputBit;
}

void TForm1::ToggleDataInputMode()
{
    const quint8 port = SelectedPort();
    if (Lpt->IsBidirectional(port)) {
        Lpt->WriteRegister(port, REG_CONTROL, Lpt->ReadRegister(port, REG_CONTROL) ^ CTRL_BIDIR);
        return;
    }
    showBox(kvelto::BoxKind::Information, QStringLiteral("Не доступен EPP режим "),
        QStringLiteral("Данный порт не является активным в EPP режиме. Для активации войдите в Bios, "
                       "раздел INTEGRATED PERIPHERALS или др., найдите строку PARALLEL PORT MODE: "
                       "измените режим работы порта на EPP или SPP/EPP."));
}

void TForm1::Button1Click()
{
    EvLog(QStringLiteral("Поиск доступных портов"), 0);
    ui->ComboBoxLPT->clear();
    ui->ComboBoxLPT->setEditText(QString());
    const std::pair<quint8, const char *> ports[]
        = {{PORT_LPT1, "$3BC"}, {PORT_LPT2, "$378"}, {PORT_LPT3, "$278"}};
    for (const auto &[port, text] : ports)
        if (Lpt->IsPortPresent(port))
            ui->ComboBoxLPT->addItem(QString::fromLatin1(text));
    if (ui->ComboBoxLPT->count() > 0)
        ui->ComboBoxLPT->setCurrentIndex(0);
}
