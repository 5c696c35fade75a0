// The watch of armed home, the panic from outside and the held arming: what
// the program is in and what it told, against what the history asked of it.
#include "history.h"

#include <QRegularExpression>

namespace kvelto::testing::histories
{

namespace
{

const QString HeldWords = QStringLiteral("Постановка на охрану задержана: ");
const QString HeldCompleted = QStringLiteral("Задержанная постановка на охрану завершена");
const QString HeldCancelled = QStringLiteral("Задержанная постановка на охрану отменена");

const char *modeName(ArmMode mode)
{
    return mode == ArmMode::Home ? "home" : "away";
}

// The inputs a line names by their numbers ("открыты входы 1, 3").
quint8 namedInputs(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("\\b([1-8])\\b"));
    quint8 inputs = 0;
    for (auto it = number.globalMatch(text); it.hasNext();)
        inputs |= quint8(1u << (it.next().captured(1).toInt() - 1));
    return inputs;
}

} // namespace

quint8 History::leftOut() const
{
    if (armedAs_ != ArmMode::Home)
        return 0;
    quint8 inputs = 0;
    for (int i = 0; i < 8; ++i)
        if (((setup_.homeBypass >> i) & 1) && mode(i) == imEntry)
            inputs |= quint8(1u << i);
    return inputs;
}

void History::checkArming(const QStringList &lines)
{
    const quint8 state = form_->SecurityState;
    const ArmMode expected = state == stDisarmed ? ArmMode::Away : armedAs_;
    if (form_->armMode() != expected)
        fail(std::string("armed ") + modeName(form_->armMode()) + " though " + modeName(expected)
            + " was asked for");
    // "Охрана включена" says which mode it is in, when home.
    const qsizetype armed = lines.lastIndexOf(QStringLiteral("Охрана включена"));
    if (armed >= 0) {
        const bool toldHome
            = armed + 1 < lines.size() && lines[armed + 1].startsWith(QStringLiteral("Режим охраны: дома"));
        if (toldHome)
            totals().homeArmings++;
        if (state == stArmed && toldHome != (armedAs_ == ArmMode::Home))
            fail(std::string("armed ") + modeName(armedAs_) + (toldHome ? " and" : " and not")
                + " told armed home");
    }
    // A loop armed home leaves out trips nothing.
    const quint8 out = leftOut();
    if (state == stDisarmed || out == 0)
        return;
    if (const quint8 latched = form_->inputLatches() & out)
        fail("input " + inputNumbers(latched).toStdString() + ", left out armed home, tripped");
    for (const QString &line : lines)
        for (int i = 0; i < 8; ++i)
            if (((out >> i) & 1) && line == QStringLiteral("Сработал вход%1 в режиме \"Вход\"").arg(i + 1))
                fail("input " + std::to_string(i + 1) + ", left out armed home, raised an alarm");
}

void History::checkPanic(bool taken, quint8 stateBefore, const QString &source, const QStringList &lines)
{
    const bool raised = lines.contains(QStringLiteral("Тревога"));
    const bool toldOutside = lines.contains(QStringLiteral("Тревога извне: ") + source);
    if (!taken) {
        totals().panicsRefused++;
        if (raised || toldOutside || form_->SecurityState != stateBefore || !handedInStep_.isEmpty())
            fail("a panic with a wrong code changed something");
        return;
    }
    totals().panics++;
    if (!raised || !toldOutside || !isAlarmState(form_->SecurityState))
        fail(
            "a panic with a right code raised no alarm (state " + std::to_string(form_->SecurityState) + ")");
    // Told to every telephone of the alarm's column: armed or not.
    const SmsColumn column = form_->SecurityState == stAlarm ? SmsColumn::Alarm : SmsColumn::AlwaysAlarm;
    const QString words = QStringLiteral(" Тревога Извне (%1) ").arg(source);
    qsizetype told = 0;
    for (const QString &sms : handedInStep_)
        told += sms.section(u'|', 1) == words;
    if (told != form_->panel().recipients(column).size())
        fail("a panic told " + std::to_string(told) + " telephones of the "
            + std::to_string(form_->panel().recipients(column).size()) + " of its column");
}

void History::checkHeldArming(const QStringList &lines, bool atTick)
{
    QStringList told;
    QStringList ends;
    for (const QString &line : lines) {
        if (line.startsWith(HeldWords))
            told << line;
        else if (line == HeldCompleted || line == HeldCancelled)
            ends << line;
    }
    // The end of each arming told held is told once, in the step or tick
    // that ended it: completed, or given up.
    const QStringList endsDue = std::exchange(heldEndsDue_, {});
    if (ends != endsDue)
        fail("the ends of held armings told: \"" + ends.join(u'/').toStdString() + "\", due: \""
            + endsDue.join(u'/').toStdString() + "\"");
    if (form_->SecurityState != stExitDelay || armingBegan_.isNull()) {
        if (!told.isEmpty())
            fail("\"" + told.first().toStdString() + "\" told outside an arming");
        return;
    }

    // Held at a tick: a "Вход" loop that is not left out read open. Told at
    // the first such tick that comes the set time after the arming began,
    // naming the loops of that tick.
    quint8 holding = 0;
    for (int i = 0; i < 8; ++i)
        if (mode(i) == imEntry && lineOpen(i))
            holding |= quint8(1u << i);
    holding &= quint8(~leftOut());
    const qint64 putOffMs = armingBegan_.msecsTo(clock_.time);
    const bool due = atTick && holding && setup_.heldAfter > 0 && putOffMs >= qint64(setup_.heldAfter) * 1000
        && !heldTold_;
    if (!told.isEmpty()) {
        if (told.size() > 1 || !due)
            fail("\"" + told.first().toStdString() + "\" told " + std::to_string(told.size()) + " times, "
                + std::to_string(putOffMs) + " ms after the arming began (after "
                + std::to_string(setup_.heldAfter) + " s, inputs " + inputNumbers(holding).toStdString()
                + " holding it" + (heldTold_ ? ", told before)" : ")"));
        if (namedInputs(told.first().mid(HeldWords.size())) != holding)
            fail("\"" + told.first().toStdString() + "\" though inputs " + inputNumbers(holding).toStdString()
                + " hold it");
        qsizetype sent = 0;
        for (const QString &sms : handedInStep_)
            sent += sms.section(u'|', 1) == u' ' + told.first();
        if (sent != form_->panel().recipients(SmsColumn::Arming).size())
            fail("a held arming told to " + std::to_string(sent) + " telephones of the column");
        heldTold_ = true;
        totals().heldTold++;
    } else if (due) {
        fail("an arming held by inputs " + inputNumbers(holding).toStdString() + " "
            + std::to_string(putOffMs) + " ms after it began was not told (after "
            + std::to_string(setup_.heldAfter) + " s)");
    }
}

} // namespace kvelto::testing::histories
