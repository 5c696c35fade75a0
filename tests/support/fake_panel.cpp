#include "support/fake_panel.h"

namespace kvelto::testing
{

QList<int> FakePanel::recipients(SmsColumn column) const
{
    QList<int> rows;
    for (int row = 0; row < 5; ++row)
        if (ticked[std::size_t(column)][std::size_t(row)])
            rows << row + 1;
    return rows;
}

QString FakePanel::phone(int row) const
{
    return row >= 1 && row <= 5 ? phones[std::size_t(row - 1)] : QString();
}

PanelSnapshot FakePanel::snapshot() const
{
    PanelSnapshot s = shown;
    s.state = state;
    s.armMode = mode;
    return s;
}

bool FakePanel::arm(ArmMode armAs)
{
    ++arms;
    armModes << armAs;
    if (state != stDisarmed || (armAs == ArmMode::Home && bypass == 0))
        return false;
    mode = armAs;
    changeState(stExitDelay);
    return true;
}

bool FakePanel::disarm()
{
    ++disarms;
    if (state == stDisarmed)
        return false;
    mode = ArmMode::Away;
    changeState(stDisarmed);
    return true;
}

void FakePanel::log(const QString &text, quint32 colour)
{
    logged << text;
    emit eventLogged(stamp + QStringLiteral(" - ") + text, colour);
}

void FakePanel::sendToColumn(SmsColumn column, const QString &words)
{
    for (const int row : recipients(column))
        sent << phone(row) + u'|' + stamp + words;
}

void FakePanel::sendToRows(const QList<int> &rows, const QString &text)
{
    for (const int row : rows)
        sent << phone(row) + u'|' + text;
}

bool FakePanel::requestBalance()
{
    ++balanceRequests;
    return balanceStarts;
}

void FakePanel::restoreGuard(quint8 recordedState, ArmMode armAs)
{
    restored << recordedState;
    restoredModes << armAs;
    mode = armAs;
    changeState(stArmed);
}

void FakePanel::changeState(quint8 to)
{
    const quint8 from = state;
    state = to;
    emit securityStateChanged(from, to);
    emit snapshotChanged(snapshot());
}

} // namespace kvelto::testing
