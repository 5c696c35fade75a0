// Guarding across restarts inside the program: the record written on every
// change of state, and a start that finds a guarded record.
#include "common/durable_writer.h"
#include "support/window_access.h"
#include "service/guard_record.h"
#include "app/mainform.h"
#include "core/rules.h"
#include "service/settings_fields.h"
#include "service/state_recorder.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "ui_mainform.h"

#include <QComboBox>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace kvelto;
using namespace kvelto::service;
using namespace kvelto::testing;

namespace
{

constexpr int WiredPort = 3; // "$278"
const QString Restored = QStringLiteral("Охрана восстановлена после перезапуска (до перезапуска: %1)");

class GuardAcrossRestarts : public WorkDirTest
{
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        // Door on 1, fire loop on 2, the rest off; telephones 1 and 2 hear of arming.
        TSettingsBytes settings = designBytes();
        for (const auto &[name, value] : std::initializer_list<std::pair<const char *, QString>>{
                 {"InpMode1", "Вход"}, {"InpMode2", "Всегда"}, {"InpMode3", "Отключен"},
                 {"InpMode4", "Отключен"}, {"InpMode5", "Отключен"}, {"InpMode6", "Отключен"},
                 {"InpMode7", "Отключен"}, {"InpMode8", "Отключен"}, {"TimeExit", "5"}, {"TimeIn", "5"},
                 {"Phone1", "9123456789"}, {"Phone2", "9220001111"}, {"SmsArming2", "on"}})
            ASSERT_EQ(setField(settings, QString::fromLatin1(name), value), QString()) << name;
        QFile file(path("Kvelto.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(settings.data()), qsizetype(settings.size()));
    }

    void record(const QByteArray &bytes)
    {
        QFile file(path(STATE_FILE_NAME));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray recorded()
    {
        EXPECT_TRUE(writer.waitUntilDone(10000));
        return fileBytes(path(STATE_FILE_NAME));
    }

    // Starts the window on these lines with the recorder attached; `before`
    // runs on start-up's end ahead of the recorder.
    void start(bool restore, quint8 lines = 0x00, const std::function<void(TForm1 &)> &before = {})
    {
        Environment env = environment();
        wiring().SetInputs(WiredPort, lines);
        // The data lines left as inputs by the run before, so start-up reads them.
        wiring().Out(0x27A, 0x20);
        // What the run before asked to record is on disk, as after its close.
        ASSERT_TRUE(writer.waitUntilDone(10000));
        recorder = std::make_unique<StateRecorder>(writer, path(STATE_FILE_NAME), restore);
        env.attach = [this, before](TForm1 &form) {
            QObject::connect(&form, &TForm1::smsQueued,
                [this](const QString &phone, const QString &text) { sms << phone + u'|' + text.mid(20); });
            if (before)
                QObject::connect(&form.panel(), &AlarmPanel::startedUp, [&form, before] { before(form); });
            recorder->attach(form.panel());
        };
        form = std::make_unique<TForm1>(std::move(env));
        form->Timer1.stop(); // the test is the clock of the tick
    }

    QStringList log() const { return withoutStamps(logFileLines()); }

    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            form->Timer1Timer();
    }

    void expectArmedLook()
    {
        Ui::TForm1 *ui = controlsOf(*form);
        EXPECT_EQ(form->SecurityState, stArmed);
        EXPECT_EQ(ui->LabelProgMode->text(), "Охрана");
        EXPECT_EQ(ui->LabelCD->text(), "");
        EXPECT_FALSE(ui->ModeIn2->isEnabled());
        EXPECT_FALSE(ui->ModeIn9->isEnabled());
        EXPECT_EQ(form->DelayTicks, 0);
    }

    DurableWriter writer;
    std::unique_ptr<StateRecorder> recorder;
    std::unique_ptr<TForm1> form;
    QStringList sms;
};

TEST_F(GuardAcrossRestarts, AGuardedRecordArmsAtOnceAndTellsTheArmingColumn)
{
    record("state=5\nguard=on\n");
    start(true);
    expectArmedLook();
    const QStringList lines = log();
    const qsizetype at = lines.indexOf(Restored.arg("Тревога"));
    ASSERT_GE(at, 0) << lines.join('\n').toStdString();
    // After the start's own lines; no exit delay, no "armed" line of its own.
    EXPECT_GT(at, lines.indexOf("Начало соединения с сервером"));
    EXPECT_FALSE(lines.contains("Охрана включена"));
    EXPECT_FALSE(lines.contains("Ставим под охрану"));
    EXPECT_EQ(sms,
        QStringList({"(912)345-6789| Охрана восстановлена после перезапуска",
            "(922)000-1111| Охрана восстановлена после перезапуска"}));
    // An alarm was interrupted: kept until the first tick has looked for it.
    EXPECT_EQ(recorded(), "state=5\nguard=on\n");

    // The loops closed: armed it stays, and the red lamp flashes.
    tick(10);
    EXPECT_EQ(form->SecurityState, stArmed);
    EXPECT_EQ(log().size(), lines.size());
    EXPECT_EQ(recorded(), "state=3\nguard=on\n");
}

TEST_F(GuardAcrossRestarts, ADoorFoundOpenStartsTheEntryDelayAndAFireLoopFoundOpenIsHeld)
{
    record("state=3\nguard=on\n");
    start(true, 0x02); // the fire loop open
    expectArmedLook();
    EXPECT_TRUE(form->InputLatched[1]);
    tick(3);
    EXPECT_EQ(form->SecurityState, stArmed);
    EXPECT_FALSE(log().contains("Тревога"));

    wiring().SetInputs(WiredPort, 0x03); // and the door
    tick();
    EXPECT_EQ(form->SecurityState, stEntryDelay);
    EXPECT_EQ(log().last(), "Нарушение шлейфов");
    EXPECT_EQ(recorded(), "state=4\nguard=on\n");
}

TEST_F(GuardAcrossRestarts, ARecordThatIsNotGuardedStartsDisarmed)
{
    const QByteArray cases[] = {
        "state=1\nguard=off\n",
        "state=6\nguard=off\n", // a fire alarm while disarmed
        "state=5\nguard=off\n", // a second fire loop on it
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        record(bytes);
        start(true);
        EXPECT_EQ(form->SecurityState, stDisarmed);
        EXPECT_EQ(controlsOf(*form)->LabelProgMode->text(), "Без охраны");
        EXPECT_TRUE(controlsOf(*form)->ModeIn2->isEnabled());
        EXPECT_TRUE(sms.isEmpty());
        tick();
        EXPECT_EQ(recorded(), "state=1\nguard=off\n");
        form.reset();
    }
    EXPECT_FALSE(log().join('\n').contains("восстановлена"));
}

// A restart must never silence a fire alarm: after a record of an alarm, or
// of the entry delay that a door starts during one, the start holds no
// "Всегда" loop it finds open, and one still open raises the alarm again at
// the first tick. Until then the record keeps the alarm, so a kill during
// that start keeps it as well.
TEST_F(GuardAcrossRestarts, AFireLoopStillOpenAfterARestartInAnAlarmRaisesItAgain)
{
    const struct {
        QByteArray record;
        quint8 raised; // the state of the alarm raised again
        QByteArray after;
    } cases[] = {
        {"state=6\nguard=off\n", stAlwaysAlarm, "state=6\nguard=off\n"}, // raised while disarmed
        {"state=5\nguard=on\n", stAlarm, "state=5\nguard=on\n"}, // while armed: the guard too
        {"state=4\nguard=on\n", stAlarm, "state=5\nguard=on\n"}, // a door then started the entry delay
        {"state=5\nguard=off\n", stAlwaysAlarm, "state=6\nguard=off\n"}, // a second fire loop on one
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record.toStdString());
        record(c.record);
        start(true, 0x02); // the fire loop still open
        EXPECT_FALSE(form->InputLatched[1]);
        const qsizetype at = log().size();
        form.reset(); // killed before the first tick
        EXPECT_EQ(recorded(), c.record);

        start(true, 0x02);
        EXPECT_TRUE(log().mid(at).contains(
            QStringLiteral("Перезапуск во время тревоги (до перезапуска: %1): входы \"Всегда\", открытые "
                           "сейчас, снова поднимут тревогу")
                .arg(stateWords(c.record[6] - '0'))));
        const qsizetype before = log().size();
        tick();
        EXPECT_EQ(form->SecurityState, c.raised);
        const QStringList raised = log().mid(before);
        EXPECT_TRUE(raised.contains(QStringLiteral("В режиме \"Всегда\" сработал Вход2 ")))
            << raised.join('\n').toStdString();
        EXPECT_TRUE(raised.contains(QStringLiteral("Тревога")));
        EXPECT_EQ(recorded(), c.after);
        // The siren sounds again for its time.
        EXPECT_GT(form->SirenTicks, 0);
        form.reset();
    }
}

// What a click or a command does before that first tick is recorded as it
// comes: the alarm's record gives way to the arming (a shrunk history of the
// random histories).
TEST_F(GuardAcrossRestarts, AnArmingBeforeTheFirstTickAfterAnInterruptedAlarmIsRecorded)
{
    record("state=6\nguard=off\n");
    start(true);
    form->ShapeProgModeMouseDown(nullptr, Qt::LeftButton);
    EXPECT_EQ(recorded(), "state=2\nguard=on\n");
    tick(); // the exit delay of 5 s runs
    EXPECT_EQ(recorded(), "state=2\nguard=on\n");
}

// Any other record starts as every start does: a fire loop found open is
// held, without an alarm.
TEST_F(GuardAcrossRestarts, AFireLoopOpenAtAStartAfterNoAlarmIsHeld)
{
    for (const QByteArray &bytes : {QByteArray("state=1\nguard=off\n"), QByteArray("state=2\nguard=on\n"),
             QByteArray("state=3\nguard=on\n")}) {
        SCOPED_TRACE(bytes.toStdString());
        record(bytes);
        start(true, 0x02);
        EXPECT_TRUE(form->InputLatched[1]);
        tick(3);
        EXPECT_TRUE(form->SecurityState == stDisarmed || form->SecurityState == stArmed);
        EXPECT_FALSE(log().join('\n').contains(QStringLiteral("Перезапуск во время тревоги")));
        form.reset();
    }
    EXPECT_FALSE(log().contains(QStringLiteral("Тревога")));
}

TEST_F(GuardAcrossRestarts, WithRestoringOffEveryStartIsDisarmedAndSaysSoInTheRecord)
{
    record("state=3\nguard=on\n");
    start(false);
    EXPECT_EQ(form->SecurityState, stDisarmed);
    EXPECT_FALSE(log().join('\n').contains("восстановлена"));
    EXPECT_EQ(recorded(), "state=1\nguard=off\n");
}

// With restoring off (the window's default) the record is not read: a start
// after an alarm holds a fire loop found open, as every start does.
TEST_F(GuardAcrossRestarts, WithRestoringOffAStartAfterAnAlarmHoldsAFireLoopFoundOpen)
{
    record("state=6\nguard=off\n");
    start(false, 0x02);
    EXPECT_TRUE(form->InputLatched[1]);
    tick(3);
    EXPECT_EQ(form->SecurityState, stDisarmed);
    EXPECT_FALSE(log().contains(QStringLiteral("Тревога")));
    EXPECT_FALSE(log().join('\n').contains(QStringLiteral("Перезапуск во время тревоги")));
    EXPECT_EQ(recorded(), "state=1\nguard=off\n");
}

TEST_F(GuardAcrossRestarts, ADamagedRecordIsLoggedAndRestoresNothing)
{
    record("state=3\nguard=on\nextra\n");
    start(true);
    EXPECT_EQ(form->SecurityState, stDisarmed);
    EXPECT_TRUE(log().contains("Файл Kvelto.state повреждён; охрана не восстановлена"));
    EXPECT_EQ(recorded(), "state=1\nguard=off\n");
}

TEST_F(GuardAcrossRestarts, TheStartsDisarmIsNotRecordedOverAGuardStillToBeRestored)
{
    record("state=3\nguard=on\n");
    QByteArray seenBeforeRestore;
    start(true, 0x00, [&](TForm1 &) {
        EXPECT_TRUE(writer.waitUntilDone(10000));
        seenBeforeRestore = fileBytes(path(STATE_FILE_NAME));
    });
    EXPECT_EQ(seenBeforeRestore, "state=3\nguard=on\n");
    EXPECT_EQ(form->SecurityState, stArmed);
}

TEST_F(GuardAcrossRestarts, EveryChangeIsRecordedAndNothingElse)
{
    start(false);
    EXPECT_EQ(recorded(), "state=1\nguard=off\n");
    QSignalSpy writes(&writer, &DurableWriter::written);

    form->ShapeProgModeMouseDown(nullptr, Qt::LeftButton);
    EXPECT_EQ(recorded(), "state=2\nguard=on\n");
    // The fire loop opens during the exit delay: an alarm of a guard.
    wiring().SetInputs(WiredPort, 0x02);
    tick();
    EXPECT_EQ(form->SecurityState, stAlwaysAlarm);
    EXPECT_EQ(recorded(), "state=6\nguard=on\n");
    wiring().SetInputs(WiredPort, 0x00);
    form->ShapeProgModeMouseDown(nullptr, Qt::LeftButton);
    EXPECT_EQ(recorded(), "state=1\nguard=off\n");
    QCoreApplication::processEvents();
    const qsizetype afterChanges = writes.size();

    // Ticks with no change write nothing.
    tick(50);
    EXPECT_TRUE(writer.waitUntilDone(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.size(), afterChanges);

    // The fire loop opens again while disarmed: not guarded.
    wiring().SetInputs(WiredPort, 0x02);
    tick();
    EXPECT_EQ(form->SecurityState, stAlwaysAlarm);
    EXPECT_EQ(recorded(), "state=6\nguard=off\n");
    EXPECT_EQ(QFile::permissions(path(STATE_FILE_NAME)),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// Armed home keeps its mode across a restart: the door (input 1) is the
// bypass here, the fire loop is guarded all the same.
TEST_F(GuardAcrossRestarts, ArmedHomeIsRecordedAndTakenUpAgainHome)
{
    const auto bypassTheDoor = [](TForm1 &form) { form.panel().setHomeBypass(0x01); };
    start(true, 0x00, bypassTheDoor);
    ASSERT_TRUE(form->panel().arm(ArmMode::Home));
    EXPECT_EQ(recorded(), "state=2\nguard=on\nmode=home\n");
    form->ShapeProgModeMouseDown(nullptr, Qt::LeftButton);
    EXPECT_EQ(recorded(), "state=1\nguard=off\n");
    ASSERT_TRUE(form->panel().arm(ArmMode::Home));
    // On disk before the next start reads it, as the program's writer
    // finishes before the program ends.
    EXPECT_EQ(recorded(), "state=2\nguard=on\nmode=home\n");
    form.reset();
    sms.clear();

    start(true, 0x00, bypassTheDoor);
    expectArmedLook();
    EXPECT_EQ(form->panel().armMode(), ArmMode::Home);
    const QStringList lines = log();
    const qsizetype at = lines.lastIndexOf(Restored.arg("На охрану"));
    ASSERT_GE(at, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(at + 1), "Режим охраны: дома, вход 1 не охраняется");
    EXPECT_EQ(sms.first(), "(912)345-6789| Охрана восстановлена после перезапуска (дома, без входа 1)");
    EXPECT_EQ(recorded(), "state=3\nguard=on\nmode=home\n");
    wiring().SetInputs(WiredPort, 0x01); // someone home opens the door
    tick(3);
    EXPECT_EQ(form->SecurityState, stArmed);
    wiring().SetInputs(WiredPort, 0x03); // and the fire loop
    tick();
    EXPECT_EQ(form->SecurityState, stAlarm);
    EXPECT_EQ(recorded(), "state=5\nguard=on\nmode=home\n");
}

// With the bypass gone from Kvelto.conf, a home record guards every loop.
TEST_F(GuardAcrossRestarts, AHomeRecordWithoutABypassNowIsTakenUpAway)
{
    record("state=3\nguard=on\nmode=home\n");
    start(true);
    expectArmedLook();
    EXPECT_EQ(form->panel().armMode(), ArmMode::Away);
    EXPECT_FALSE(log().join('\n').contains("Режим охраны"));
    EXPECT_EQ(recorded(), "state=3\nguard=on\n");
}

TEST_F(GuardAcrossRestarts, ARecordThatCannotBeWrittenIsToldOnceEachWay)
{
    start(false);
    EXPECT_EQ(recorded(), "state=1\nguard=off\n");
    // A folder in the file's place: no replacement can succeed.
    ASSERT_TRUE(QFile::remove(path(STATE_FILE_NAME)));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Kvelto.state/held")));
    const auto changes = [&](int times) {
        for (int i = 0; i < times; ++i) {
            form->ShapeProgModeMouseDown(nullptr, Qt::LeftButton); // arm, then disarm
            EXPECT_TRUE(writer.waitUntilDone(10000));
            QCoreApplication::processEvents();
        }
    };
    changes(6);
    const QString failing = QStringLiteral("Не удалось записать состояние охраны в файл Kvelto.state: ");
    const QString back = QStringLiteral("Запись состояния охраны в файл Kvelto.state возобновлена");
    EXPECT_EQ(log().filter(QRegularExpression(u'^' + failing)).size(), 1) << log().join('\n').toStdString();

    // Writable again: told once, and the record follows the state again.
    ASSERT_TRUE(QDir(path(STATE_FILE_NAME)).removeRecursively());
    changes(3);
    EXPECT_EQ(log().count(back), 1);
    EXPECT_EQ(recorded(), "state=2\nguard=on\n");
    changes(1);
    EXPECT_EQ(log().filter(QRegularExpression(u'^' + failing)).size(), 1);
    EXPECT_EQ(log().count(back), 1);
}

} // namespace

TEST_F(GuardAcrossRestarts, WhatAKilledRecordLeftBesideTheFileGoesAtStart)
{
    for (const char *name : {"Kvelto.state.AbC123", "Kvelto.state.keep", "Kvelto.state.b-k123"}) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    start(false);
    EXPECT_FALSE(QFile::exists(path("Kvelto.state.AbC123")));
    EXPECT_TRUE(QFile::exists(path("Kvelto.state.keep")));
    EXPECT_TRUE(QFile::exists(path("Kvelto.state.b-k123")));
}
