// The 100 ms tick: the date, the eight inputs, then the stages of arming,
// alarms and outputs.
#include "app/mainform.h"

#include "app/form_panel.h"

#include "app/indicators.h"
#include "ui_mainform.h"

#include <QLocale>

#include <algorithm>

using namespace kvelto;

namespace
{

// What tells the inputs apart; the logic is the same for all eight.
struct InputWiring {
    bool (TForm1::*read)();
    TShape *Ui_TForm1::*raw;
    TShape *Ui_TForm1::*evaluated;
    quint8 bit; // in OpenEntryInputs
};

constexpr InputWiring Inputs[8] = {
    {&TForm1::ReadInp2, &Ui_TForm1::ShapeInp2, &Ui_TForm1::Inp2, 0x01},
    {&TForm1::ReadInp3, &Ui_TForm1::ShapeInp3, &Ui_TForm1::Inp3, 0x02},
    {&TForm1::ReadInp4, &Ui_TForm1::ShapeInp4, &Ui_TForm1::Inp4, 0x04},
    {&TForm1::ReadInp5, &Ui_TForm1::ShapeInp5, &Ui_TForm1::Inp5, 0x08},
    {&TForm1::ReadInp6, &Ui_TForm1::ShapeInp6, &Ui_TForm1::Inp6, 0x10},
    {&TForm1::ReadInp7, &Ui_TForm1::ShapeInp7, &Ui_TForm1::Inp7, 0x20},
    {&TForm1::ReadInp8, &Ui_TForm1::ShapeInp8, &Ui_TForm1::Inp8, 0x40},
    {&TForm1::ReadInp9, &Ui_TForm1::ShapeInp9, &Ui_TForm1::Inp9, 0x80},
};

const QColor &levelColour(bool open)
{
    return open ? clRed : clLime;
}

// How the caption writes date and time, worked out again only when the
// default locale changes: the caption is written every second.
struct CaptionFormat {
    QLocale setFrom = QLocale::c();
    bool known = false;
    QLocale locale;
    QString dateFormat;
    QString timeFormat;
};

const CaptionFormat &captionFormat()
{
    static CaptionFormat format;
    const QLocale current;
    if (format.known && current == format.setFrom)
        return format;
    format.setFrom = current;
    format.known = true;
    // The window speaks Russian: under a C or POSIX locale, which has no
    // language of its own, the date is written the Russian way too.
    format.locale = current.language() == QLocale::C ? QLocale(QLocale::Russian, QLocale::Russia) : current;
    format.dateFormat = format.locale.dateFormat(QLocale::ShortFormat);
    // The long time format without its time-zone name.
    format.timeFormat = format.locale.timeFormat(QLocale::LongFormat);
    format.timeFormat.remove(QLatin1Char('t'));
    format.timeFormat = format.timeFormat.trimmed();
    return format;
}

QString dateTimeCaption(const QDateTime &when)
{
    const CaptionFormat &format = captionFormat();
    return QStringLiteral("Дата ") + format.locale.toString(when.date(), format.dateFormat)
        + QStringLiteral("   Время ") + format.locale.toString(when.time(), format.timeFormat);
}

} // namespace

void TForm1::fixCaptionSizes()
{
    // The widest dates and times a day and a year can show, morning and evening.
    QStringList stamps;
    for (const QTime time : {QTime(10, 58, 58), QTime(23, 58, 58)})
        stamps << dateTimeCaption(QDateTime(QDate(2088, 12, 28), time));
    kvelto::fixToWidest(ui->LabelDT, stamps);
    kvelto::fixToWidest(ui->LabelProgMode,
        {QStringLiteral("Без охраны"), QStringLiteral("На охрану"), QStringLiteral("Охрана"),
            QStringLiteral("Сработка"), QStringLiteral("Тревога")});
    kvelto::fixToWidest(ui->LabelBalans, {QStringLiteral("00000.00")});
    // The sign-up text wraps: never narrower than the design's, and always as
    // high as its lines at that width.
    const int linkWidth = std::max(244, ui->Label9->sizeHint().width());
    ui->Label9->setMinimumSize(linkWidth, ui->Label9->heightForWidth(linkWidth));
}

bool TForm1::lineOpen(int input)
{
    return inTick_ ? tickLines_[input] : (this->*Inputs[input].read)();
}

bool TForm1::paintIndicators()
{
    if (neverShown_)
        return false;
    bool repainted = false;
    const auto paint = [&](IndicatorColour &indicator, TShape *shape) {
        if (const QColor *colour = indicator.unpainted()) {
            shape->setBrushColor(*colour);
            indicator.painted();
            repainted = true;
        }
    };
    for (int i = 0; i < 8; ++i) {
        paint(rawColours_[i], ui.get()->*Inputs[i].raw);
        paint(evaluatedColours_[i], ui.get()->*Inputs[i].evaluated);
    }
    paint(lampColours_[0], ui->ShapeSirena);
    paint(lampColours_[1], ui->ShapeRed);
    paint(lampColours_[2], ui->ShapeGreen);
    return repainted;
}

void TForm1::showDateTime(bool repainting)
{
    // The caption shows whole seconds (the zone's offsets are whole
    // minutes, so a new local second is a new second since the epoch). A new
    // one is shown in a tick that repaints the window anyway, one pass for
    // both, and in the second's last tick at the latest; one that was
    // missed altogether (the clock set, a late tick) at once.
    const qint64 ms = clock_->msecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms + 1) / 1000 - 1;
    if (second == shownSecond_)
        return;
    const bool lastTick = ms - second * 1000 >= 900;
    if (second == shownSecond_ + 1 && !repainting && !lastTick)
        return;
    shownSecond_ = second;
    setCaption(ui->LabelDT, dateTimeCaption(now()));
}

void TForm1::showTick()
{
    // The date and time go with what the tick painted; nobody sees either
    // while the window is never shown.
    if (!neverShown_)
        showDateTime(paintIndicators());
}

void TForm1::Timer1Timer()
{
    if (!Lpt)
        return; // closed: no tick may reach the port any more
    if (++TickPhase > 9)
        TickPhase = 0;

    if (startingUp_) {
        startUpTick();
        return;
    }

    // One read of the data register gives all eight lines: every decision of
    // this tick, arming and disarming included, sees the same levels.
    const std::array<bool, 8> before = tickLines_;
    const bool linesRead = readTickLines();
    inTick_ = true;

    // A key switch or disarming contact may rest closed while an alarm
    // begins (closed is disarmed, and a fire loop alarms in every state);
    // from then until the disarm only closing it in this tick is a
    // deliberate disarm, or the alarm would end at the next tick by itself.
    const auto disarms = [&](int i, bool open) {
        return SecurityState != stDisarmed && !open && (!alarmRunning_ || before[i]);
    };

    OpenEntryInputs = 0;
    const quint8 leftOut = leftOutInputs();
    for (int i = 0; i < 8; ++i) {
        const InputWiring &input = Inputs[i];
        const bool open = tickLines_[i];
        IndicatorColour *const shape = &evaluatedColours_[i];
        // Each input sees the state the inputs before it have left.
        switch (inputModes_[i]) {
        case imDisabled:
            shape->setBrushColor(clGray);
            InputLatched[i] = AlwaysTripped[i] = EntryTripped[i] = false;
            break;
        case imAlways:
            if (InputLatched[i] && settles(i, !open && linesRead))
                InputLatched[i] = false;
            else if (open && !InputLatched[i])
                InputLatched[i] = AlwaysTripped[i] = trippedSinceDisarm_[i] = true;
            shape->setBrushColor(InputLatched[i] ? clRed : clLime);
            break;
        case imMode: // key switch: open arms, closed disarms
            shape->setBrushColor(levelColour(open));
            if (SecurityState == stDisarmed && open)
                SetAl();
            if (disarms(i, open))
                ClrAl();
            break;
        case imArm:
            shape->setBrushColor(levelColour(open));
            if (SecurityState == stDisarmed && !open)
                SetAl();
            break;
        case imDisarm:
            shape->setBrushColor(levelColour(open));
            if (disarms(i, open))
                ClrAl();
            break;
        case imEntry:
            if (open) {
                if (!InputLatched[i] && !((leftOut >> i) & 1)
                    && (SecurityState == stArmed || SecurityState == stEntryDelay
                        || SecurityState == stAlarm))
                    InputLatched[i] = EntryTripped[i] = true;
                shape->setBrushColor(clRed);
                OpenEntryInputs |= input.bit;
            } else if (!InputLatched[i]) {
                shape->setBrushColor(clLime);
            } // a latched loop that has closed again stays red
            break;
        }
    }

    exitDelayStage();
    alwaysAlarmStage();
    entryDelayStage();
    outputStage();
    inTick_ = false;
    showTick();
    noteChanges();
    notePortHealth();
    emit panel_->ticked();
}

bool TForm1::readTickLines()
{
    LinesRead how = LinesRead::Failed;
    const quint8 lines = readDataLines(&how);
    // Outputs once is a reset the last tick's control byte mends; outputs
    // again after it, the port no longer keeps its lines inputs, and the
    // loops held would go unheard with nobody told.
    heldOutputTicks_ = how == LinesRead::Outputs ? heldOutputTicks_ + 1 : 0;
    if (heldOutputTicks_ > 1)
        portFailed_ = true;
    for (int i = 0; i < 8; ++i) {
        tickLines_[i] = (lines >> i) & 1;
        rawColours_[i].setBrushColor(levelColour(tickLines_[i]));
    }
    noteInputLines();
    return how == LinesRead::Fresh;
}

void TForm1::startUpTick()
{
    readTickLines();
    outputStage();
    // A port that fails before start-up is done is no trouble yet: the
    // first tick after it tells, if it still fails.
    portFailed_ = false;
    showTick();
    emit panel_->ticked();
}

bool TForm1::settles(int input, bool seenClosed)
{
    // While the alarm it raised lasts, a tripped loop stays held; it is a
    // disarm that ends that. One held since a disarm or since start is
    // watched again during another loop's alarm as at any time. A read that
    // failed saw nothing.
    if (trippedSinceDisarm_[input] || !seenClosed) {
        restedClosed_[input] = 0;
        return false;
    }
    if (++restedClosed_[input] < alwaysSettleTicks_)
        return false;
    restedClosed_[input] = 0;
    EvLog(QStringLiteral("Вход%1 в режиме \"Всегда\" снова под контролем").arg(input + 1), 0);
    return true;
}
