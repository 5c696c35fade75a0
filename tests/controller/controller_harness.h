#pragma once
// Drives the window as the wiring and the user would: levels on the eight
// lines of port "$278", ticks, clicks on the state indicator; and reads back
// what the controller did: log lines, SMS hand-overs, state, countdown,
// indicators and the control byte on the port.

#include "app/indicators.h"
#include "support/window_access.h"
#include "common/logline.h"
#include "app/mainform.h"
#include "app/maskedit.h"
#include "app/shape.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "ui_mainform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <optional>

namespace kvelto::testing
{

// The port "$278" is port number 3 of the port file.
inline constexpr int WiredPort = 3;

struct Config {
    std::array<QString, 8> modes{}; // mode texts of inputs 1..8; empty keeps "Вход"
    QString exitDelay = QStringLiteral("0  Сек");
    QString entryDelay = QStringLiteral("5  Сек");
    QString sirenTime = QStringLiteral("5  Сек");
    QStringList ticked = {}; // check boxes ticked besides the fixed ones
    // Set: these levels are on the lines when the program starts.
    std::optional<quint8> linesAtStart = std::nullopt;
    // Set: [inputs] always_settle_seconds as Kvelto.conf gives it.
    std::optional<int> alwaysSettleSeconds = std::nullopt;
    // The inputs armed home leaves out (bit N-1: input N), as Kvelto.conf sets them.
    quint8 homeBypass = 0;
};

// ArmHome, Trigger: what a command from outside asks through the panel,
// arming home and a panic (from "MQTT, Анна").
enum class Act { Tick, ClickShape, ClickLabel, ArmHome, Trigger };

// One step of a scenario and what it must leave. Every step also checks that
// nothing is logged or sent beyond what it lists, and the invariants below.
struct Step {
    Act act = Act::Tick;
    int lines = -1; // levels set first (bit N-1 = input N open); -1 keeps them
    // Set: the port's control register is given this byte first, as another
    // program or a reset of the port may give it.
    int control = -1;
    int modeInput = -1; // set: input 0..7 given the mode text below first, as the user chooses it
    QString modeText = {};
    int ticks = 1;
    QStringList log = {}; // controller lines written during the step, without stamps
    QStringList sms = {}; // "N: text after the stamp" for telephone N
    int state = 0; // SecurityState after the step; 0 unchecked
    std::optional<QString> cd = std::nullopt; // LabelCD after the step
    QStringList cdEach = {}; // LabelCD after each tick
    QList<int> controlEach = {}; // control byte after each tick
    QList<int> phaseEach = {}; // TickPhase after each tick
    QString inputs = {}; // evaluated indicators of inputs 1..8: L lime, R red, G gray
    QString raw = {}; // raw indicators, the same way
    int sirenTicks = -1; // SirenTicks after the step; -1 unchecked
    std::optional<ArmMode> mode = std::nullopt; // the panel's arm mode after the step
};

// Runs of equal values: runs<QString>({{"5", 10}, {"4", 10}}).
template <typename T> QList<T> runs(std::initializer_list<std::pair<T, int>> parts)
{
    QList<T> out;
    for (const auto &[value, count] : parts)
        for (int i = 0; i < count; ++i)
            out << value;
    return out;
}

inline QStringList counts(std::initializer_list<std::pair<QString, int>> parts)
{
    return runs<QString>(parts);
}

class ControllerHarness : public WorkDirTest
{
protected:
    void start(const Config &setup)
    {
        Environment env = environment();
        if (setup.alwaysSettleSeconds)
            env.alwaysSettleSeconds = *setup.alwaysSettleSeconds;
        form = std::make_unique<TForm1>(std::move(env));
        // The test is the clock of the tick.
        form->Timer1.stop();
        configure(setup);
    }

    // The window's boxes set as the setup says, its tick stopped.
    void configure(const Config &setup)
    {
        Ui::TForm1 *ui = controlsOf(*form);
        for (int i = 0; i < 8; ++i)
            if (!setup.modes[i].isEmpty())
                modeBox(i)->setEditText(setup.modes[i]);
        ui->ComboBoxTimeExit->setEditText(setup.exitDelay);
        ui->ComboBoxTimeIn->setEditText(setup.entryDelay);
        ui->ComboBoxTimeAlarm->setEditText(setup.sirenTime);
        for (int n = 1; n <= 5; ++n)
            phone(n)->setText(QStringLiteral("(90%1)000-000%1").arg(n));
        for (const QString &name : setup.ticked) {
            auto *box = form->findChild<QCheckBox *>(name);
            ASSERT_NE(box, nullptr) << name.toStdString();
            box->setChecked(true);
        }
        if (setup.linesAtStart) {
            // As if the modes had been loaded at start: start-up runs again
            // with the lines already at these levels.
            wiring().SetInputs(WiredPort, *setup.linesAtStart);
            form->FormCreate();
            form->Timer1.stop();
        }
        form->panel().setHomeBypass(setup.homeBypass);
        sms = std::make_unique<QSignalSpy>(form.get(), &TForm1::smsQueued);
        logSeen = logFileLines().size();
    }

    void run(const Step &step)
    {
        if (step.lines >= 0)
            wiring().SetInputs(WiredPort, quint8(step.lines));
        if (step.control >= 0)
            wiring().Write(quint8(WiredPort << 4 | lptio::REG_CONTROL), quint8(step.control));
        if (step.modeInput >= 0) {
            EXPECT_TRUE(modeBox(step.modeInput)->isEnabled());
            modeBox(step.modeInput)->setEditText(step.modeText);
        }
        QStringList cdEach;
        QList<int> controlEach;
        QList<int> phaseEach;
        switch (step.act) {
        case Act::Tick:
            for (int i = 0; i < step.ticks; ++i) {
                form->Timer1Timer();
                cdEach << controlsOf(*form)->LabelCD->text();
                EXPECT_EQ(form->countdown(), controlsOf(*form)->LabelCD->text());
                controlEach << wiring().Control(WiredPort);
                phaseEach << form->TickPhase;
                checkOutputsMirrored();
            }
            break;
        case Act::ClickShape: QTest::mouseClick(controlsOf(*form)->ShapeProgMode, Qt::LeftButton); break;
        case Act::ClickLabel: QTest::mouseClick(controlsOf(*form)->LabelCD, Qt::RightButton); break;
        case Act::ArmHome: form->panel().arm(ArmMode::Home); break;
        case Act::Trigger: form->panel().raiseAlarm(QStringLiteral("MQTT, Анна")); break;
        }
        checkStateShown();

        EXPECT_EQ(newLogLines(), step.log);
        EXPECT_EQ(newSms(), step.sms);
        if (step.state) {
            EXPECT_EQ(form->SecurityState, step.state);
        }
        if (step.cd) {
            EXPECT_EQ(controlsOf(*form)->LabelCD->text(), *step.cd);
        }
        if (!step.cdEach.isEmpty()) {
            EXPECT_EQ(cdEach, step.cdEach);
        }
        if (!step.controlEach.isEmpty()) {
            EXPECT_EQ(controlEach, step.controlEach);
        }
        if (!step.phaseEach.isEmpty()) {
            EXPECT_EQ(phaseEach, step.phaseEach);
        }
        if (!step.inputs.isEmpty()) {
            EXPECT_EQ(indicators(&TForm1Shapes::evaluated), step.inputs);
        }
        if (!step.raw.isEmpty()) {
            EXPECT_EQ(indicators(&TForm1Shapes::raw), step.raw);
        }
        if (step.sirenTicks >= 0) {
            EXPECT_EQ(form->SirenTicks, step.sirenTicks);
        }
        if (step.mode) {
            EXPECT_EQ(form->panel().armMode(), *step.mode);
            EXPECT_EQ(form->panel().snapshot().armMode, *step.mode);
        }
    }

    QComboBox *modeBox(int i) const
    {
        Ui::TForm1 *ui = controlsOf(*form);
        QComboBox *const boxes[8] = {ui->ModeIn2, ui->ModeIn3, ui->ModeIn4, ui->ModeIn5, ui->ModeIn6,
            ui->ModeIn7, ui->ModeIn8, ui->ModeIn9};
        return boxes[i];
    }

    TMaskEdit *phone(int n) const
    {
        return form->findChild<TMaskEdit *>(QStringLiteral("MaskEditPhone%1").arg(n));
    }

    // The lines the controller wrote since the last look. Lines of the gateway
    // traffic (a message handed over, answers, balance) come on their own
    // schedule and are left out.
    QStringList newLogLines()
    {
        static const QRegularExpression gateway(QStringLiteral(
            "^(\\d+  |Результат |Необработан Результат |Ошибка в режиме |Запрос баланса$|SMSMode )"));
        const QStringList lines = logFileLines();
        QStringList texts;
        for (const QString &text : withoutStamps(lines.mid(logSeen)))
            if (!gateway.match(text).hasMatch())
                texts << text;
        logSeen = lines.size();
        return texts;
    }

    // SMS hand-overs since the last look: "N: text" for telephone N, the
    // text after its stamp, which must be a log stamp of the test clock.
    QStringList newSms()
    {
        QStringList out;
        for (const QList<QVariant> &call : *sms) {
            const QString number = call.at(0).toString();
            const QString message = call.at(1).toString();
            EXPECT_EQ(message.left(20), logStamp(clock.time)) << message.toStdString();
            int row = 0;
            for (int n = 1; n <= 5 && !row; ++n)
                if (phone(n)->maskedText() == number)
                    row = n;
            out << QStringLiteral("%1:%2").arg(row).arg(message.mid(20));
        }
        sms->clear();
        return out;
    }

    struct TForm1Shapes {
        TShape *raw;
        TShape *evaluated;
    };

    QString indicators(TShape *TForm1Shapes::*which) const
    {
        Ui::TForm1 *ui = controlsOf(*form);
        const TForm1Shapes shapes[8] = {{ui->ShapeInp2, ui->Inp2}, {ui->ShapeInp3, ui->Inp3},
            {ui->ShapeInp4, ui->Inp4}, {ui->ShapeInp5, ui->Inp5}, {ui->ShapeInp6, ui->Inp6},
            {ui->ShapeInp7, ui->Inp7}, {ui->ShapeInp8, ui->Inp8}, {ui->ShapeInp9, ui->Inp9}};
        QString out;
        for (const TForm1Shapes &input : shapes) {
            const QColor c = (input.*which)->brushColor();
            out += c == clLime ? u'L' : c == clRed ? u'R' : c == clGray ? u'G' : u'?';
        }
        return out;
    }

    // The state is shown by the indicator's colour and caption, and the mode
    // boxes can be changed only while disarmed.
    void checkStateShown() const
    {
        struct Shown {
            QColor colour;
            const char *caption;
        };
        static const Shown byState[7] = {{}, {clLime, "Без охраны"}, {clAqua, "На охрану"}, {clRed, "Охрана"},
            {clYellow, "Сработка"}, {clFuchsia, "Тревога"}, {clFuchsia, "Тревога"}};
        const int state = form->SecurityState;
        ASSERT_TRUE(state >= stDisarmed && state <= stAlwaysAlarm) << state;
        EXPECT_EQ(controlsOf(*form)->ShapeProgMode->brushColor(), byState[state].colour) << "state " << state;
        EXPECT_EQ(controlsOf(*form)->LabelProgMode->text(), QString::fromUtf8(byState[state].caption));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(modeBox(i)->isEnabled(), state == stDisarmed) << "input " << i + 1;
    }

    // The lamp bars show exactly what the port drives; the fixed bits keep
    // the data lines in input mode.
    void checkOutputsMirrored()
    {
        const int control = wiring().Control(WiredPort);
        EXPECT_EQ(control & ~0x0B, 0x20) << std::hex << control;
        Ui::TForm1 *ui = controlsOf(*form);
        EXPECT_EQ(ui->ShapeGreen->brushColor(), (control & 0x01) ? clGreen : clLime);
        EXPECT_EQ(ui->ShapeRed->brushColor(), (control & 0x02) ? clMaroon : clRed);
        EXPECT_EQ(ui->ShapeSirena->brushColor(), (control & 0x08) ? clPurple : clFuchsia);
    }

    std::unique_ptr<TForm1> form;
    std::unique_ptr<QSignalSpy> sms;
    qsizetype logSeen = 0;
};

} // namespace kvelto::testing
