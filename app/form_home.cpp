// Armed home: the "Вход" loops of the home bypass are left out as though
// disarmed (they light, trip nothing and hold no exit delay); everything
// else is guarded as armed.
#include "app/mainform.h"

using namespace kvelto;

namespace
{

bool oneInput(quint8 inputs)
{
    return inputs != 0 && (inputs & (inputs - 1)) == 0;
}

} // namespace

bool TForm1::armHome()
{
    if (homeBypass_ == 0)
        return false;
    // First: the change of state that follows tells the mode with it.
    armMode_ = ArmMode::Home;
    SetAl();
    return true;
}

quint8 TForm1::leftOutInputs() const
{
    if (armMode_ != ArmMode::Home)
        return 0;
    quint8 inputs = 0;
    for (int i = 0; i < 8; ++i)
        if (((homeBypass_ >> i) & 1) && inputModes_[i] == imEntry)
            inputs |= quint8(1u << i);
    return inputs;
}

void TForm1::logArmMode()
{
    if (armMode_ != ArmMode::Home)
        return;
    const quint8 out = leftOutInputs();
    QString words = QStringLiteral("все входы охраняются");
    if (oneInput(out))
        words = QStringLiteral("вход %1 не охраняется").arg(inputNumbers(out));
    else if (out != 0)
        words = QStringLiteral("входы %1 не охраняются").arg(inputNumbers(out));
    EvLog(QStringLiteral("Режим охраны: дома, ") + words, 0);
}

QString TForm1::armModeWords() const
{
    if (armMode_ != ArmMode::Home)
        return {};
    // Short: the message goes as one SMS of 70 Cyrillic characters.
    const quint8 out = leftOutInputs();
    if (out == 0)
        return QStringLiteral(" (дома)");
    return (
        oneInput(out) ? QStringLiteral(" (дома, без входа %1)") : QStringLiteral(" (дома, без входов %1)"))
        .arg(inputNumbers(out));
}
