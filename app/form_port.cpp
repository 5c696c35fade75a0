// The port's lines as the controller sees them, the switch of the data lines
// to input, and the search for ports.
#include "app/mainform.h"

#include "app/text_follower.h"
#include "ui_mainform.h"

using namespace lptio;

void TForm1::bindPortSelection()
{
    kvelto::followText(
        ui->ComboBoxLPT, this, [this](const QString &text) { selectedPort_ = kvelto::portFromText(text); });
}

quint8 TForm1::SelectedPort() const
{
    return selectedPort_;
}

quint8 TForm1::readDataLines(LinesRead *how)
{
    LinesRead ignored = LinesRead::Failed;
    LinesRead &result = how ? *how : ignored;
    result = LinesRead::Failed;
    // After close the connection is gone; the lines then read closed.
    if (!Lpt)
        return 0;
    // A port that stops answering holds the levels last read: all lines
    // read closed would disarm through a key switch and end a fire alarm's
    // latch, all open would arm. The trouble is reported instead.
    const quint8 port = SelectedPort();
    const bool switchable = port != 0 && port == switchablePort_;
    TPortPair pairs[2] = {{quint8(port | REG_DATA), 0}, {quint8(port | REG_CONTROL), 0}};
    // One request: the control register tells whether the data lines were
    // inputs when they were read.
    if (!Lpt->ReadRegisters(pairs, switchable ? 2 : 1)) {
        portFailed_ = true;
        return lastGoodLines_;
    }
    // Outputs again: held as well, until the tick's control byte has made
    // them inputs again (a latch of 0 would read every loop closed). The
    // port answers: the tick tells a trouble only if it lasts.
    if (switchable && !(pairs[1].Value & CTRL_BIDIR)) {
        result = LinesRead::Outputs;
        return lastGoodLines_;
    }
    result = LinesRead::Fresh;
    lastGoodLines_ = pairs[0].Value;
    return pairs[0].Value;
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
    const bool bidirectional = Lpt->IsBidirectional(port);
    switchablePort_ = bidirectional ? port : 0;
    return bidirectional && inputBit;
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
    for (const quint8 port : {PORT_LPT1, PORT_LPT2, PORT_LPT3})
        if (Lpt->IsPortPresent(port))
            ui->ComboBoxLPT->addItem(kvelto::portText(port));
    if (ui->ComboBoxLPT->count() > 0)
        ui->ComboBoxLPT->setCurrentIndex(0);
}
