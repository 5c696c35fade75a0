// Creating the window, the start-up sequence and the close sequence.
#include "mainform.h"

#include "control_groups.h"
#include "ui_mainform.h"

#include <QCloseEvent>

TForm1::TForm1(kvelto::Environment env, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , portSystem_(env.portSystem ? std::move(env.portSystem) : lptio::MakePlatformSystem())
    , clock_(env.clock ? env.clock : &systemClock_)
    , dialogs_(env.dialogs ? env.dialogs : &modalDialogs_)
{
    ui->setupUi(this);
    // The design position; the generated setup keeps only the size.
    move(207, 121);
    // The timers-and-events page is carried as designed but never shown.
    ui->Main->setTabVisible(ui->Main->indexOf(ui->TabSheet2), false);
    ui->Main->setTabEnabled(ui->Main->indexOf(ui->TabSheet2), false);
    ui->Main->setCurrentWidget(ui->TabSheet4);
    ui->LabelCD->setAttribute(Qt::WA_TranslucentBackground);

    Timer1.setInterval(100);
    Timer1.setTimerType(Qt::PreciseTimer);
    setUpDispatch(env.gatewayHost);
    bindEvents();
    // Features beyond the window connect here, so they see the start too.
    if (env.attach)
        env.attach(*this);
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::bindEvents()
{
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    bindPortSelection();
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    bindArming();
    bindSignals();
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
}

QComboBox *TForm1::modeBox(int input) const
{
    return kvelto::modeBoxes(*ui)[input];
}

QDateTime TForm1::now() const
{
    return clock_->now();
}

void TForm1::showBox(kvelto::BoxKind kind, const QString &title, const QString &text)
{
    dialogs_->show(this, kind, title, text);
}

void TForm1::FormCreate()
{
    EvLog(QStringLiteral("Запуск программы"), 0);
    EvLog(QStringLiteral("Создание объекта Lpt"), 0);
    Lpt = std::make_unique<lptio::TLptPortConnection>(*portSystem_);
    if (!Lpt->IsReady()) {
        const QString text = QStringLiteral("Ошибка при создании объекта Lpt,  драйвер ERROR,  код = ")
            + QString::number(portSystem_->LastErrorCode());
        EvLog(text, 0);
        showBox(kvelto::BoxKind::Error, QStringLiteral("ERROR"), text);
        // The rest of the sequence runs; the program ends when it is done.
        terminated_ = true;
    }
    EvLog(QStringLiteral("Создан объект Lpt"), 0);
    EvLog(QStringLiteral("Получение настроек из файла конфигурации"), 0);
    loadSettingsIntoControls();
    setSecurityState(kvelto::stDisarmed);
    AlarmText.clear();
    for (int input = 0; input < 8; ++input)
        InputLatched[input]
            = modeBox(input)->currentText() == QStringLiteral("Всегда") && ReadInput(input + 1);
    AlwaysTripped.fill(false);
    EntryTripped.fill(false);
    Timer1.start();
    if (!IsDataInputMode())
        ToggleDataInputMode();
    EvLog(QStringLiteral("Включен режим входа в регистре данных"), 5);
    EvLog(QStringLiteral("Начало соединения с сервером"), 5);
    GetBalance();
    if (!terminated_)
        emit startedUp();
}

bool TForm1::FormClose()
{
    EvLog(QStringLiteral("Сохранение настроек при выходе из программы"), 0);
    if (!saveSettingsAtExit())
        return false;
    // No tick may reach the port once it is released.
    Timer1.stop();
    Lpt.reset();
    logUnsentMessages();
    EvLog(QStringLiteral("Выход из программы"), 0);
    return true;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (terminated_ || closed_) {
        event->accept();
        return;
    }
    if (FormClose()) {
        closed_ = true;
        event->accept();
    } else {
        event->ignore();
    }
}
