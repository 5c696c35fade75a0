// Creating the window, the start-up sequence and the close sequence.
#include "app/mainform.h"

#include "app/form_panel.h"

#include "app/control_groups.h"
#include "ui_mainform.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <cerrno>

TForm1::TForm1(kvelto::Environment env, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , portSystem_(env.portSystem ? std::move(env.portSystem) : lptio::MakePlatformSystem())
    , clock_(env.clock ? env.clock : &systemClock_)
    , dialogs_(env.dialogs ? env.dialogs : &modalDialogs_)
    , alwaysSettleTicks_(10
          * std::clamp(
              env.alwaysSettleSeconds, kvelto::LeastAlwaysSettleSeconds, kvelto::MostAlwaysSettleSeconds))
    , neverShown_(env.neverShown)
{
    ui->setupUi(this);
    // A typed text stays as typed: Enter neither adds it to the list nor
    // swaps it for an item that differs in letter case ("ВСЕГДА" is not
    // "Всегда", "$3bc" is not "$3BC"); the texts are read by their letters.
    for (QComboBox *box : findChildren<QComboBox *>()) {
        if (box->isEditable()) {
            box->setInsertPolicy(QComboBox::NoInsert);
            box->setCompleter(nullptr);
        }
    }
    // The file keeps every line; months of them would fill the memory.
    ui->EventLog->setMaximumBlockCount(EventLogMemoLines);
    // The timers-and-events page is carried as designed but never shown.
    ui->Main->setTabVisible(ui->Main->indexOf(ui->TabSheet2), false);
    ui->Main->setTabEnabled(ui->Main->indexOf(ui->TabSheet2), false);
    ui->Main->setCurrentWidget(ui->TabSheet4);
    ui->LabelCD->setAttribute(Qt::WA_TranslucentBackground);
    // The date and time are written anew every second: digits, Cyrillic
    // and stops need no shaping, and the same glyphs come without it.
    QFont dateFont = ui->LabelDT->font();
    dateFont.setStyleStrategy(QFont::PreferNoShaping);
    ui->LabelDT->setFont(dateFont);
    fixCaptionSizes();
    // A box as wide as its widest item from the start, not only once shown.
    for (QComboBox *box : findChildren<QComboBox *>())
        if (!ui->TabSheet2->isAncestorOf(box))
            box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A button keeps a margin's room beside its text, as the design's did.
    const int buttonRoom = style()->pixelMetric(QStyle::PM_ButtonMargin);
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setMinimumWidth(button->sizeHint().width() + buttonRoom);
    // The design's size, or what the captions need where that is more.
    resize(size().expandedTo(minimumSizeHint()));
    // The design position; the generated setup keeps only the size.
    move(207, 121);

    panel_ = new kvelto::FormPanel(*this);
    Timer1.setInterval(100);
    setUpDispatch(env.gateway);
    bindEvents();
    // Features beyond the window connect here, so they see the start too.
    if (env.attach)
        env.attach(*this);
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::bindEvents()
{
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
    // A start that found no port ends anyway: the settings warning and the
    // port's mode would only bury the one box that says what to do.
    if (quietBoxes_)
        return;
    dialogs_->show(this, kind, title, text);
}

QString TForm1::noPortAdvice(int code)
{
    QString virtualPort = QStringLiteral(
        "Без параллельного порта Kvelto работает на виртуальном порту: kvelto --virtual-port port.bin "
        "(scripts/run.sh запускает его так); монтажная плата рядом с окном заменяет разъём.");
    switch (code) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return QStringLiteral("Параллельный порт не найден: драйвер ppdev не загружен (sudo modprobe ppdev) "
                              "или на стандартных адресах $3BC, $378, $278 порта нет.\n\n")
            + virtualPort;
    case EACCES:
    case EPERM:
        return QStringLiteral(
                   "Нет доступа к параллельному порту /dev/parport*: добавьте пользователя в группу "
                   "lp (sudo usermod -aG lp $USER) и войдите в систему заново.\n\n")
            + virtualPort;
    default: return virtualPort;
    }
}

void TForm1::FormCreate()
{
    // Nothing a tick sees before the start is done is judged: the lines
    // are not yet inputs, the cold-start latch not yet taken.
    startingUp_ = true;
    EvLog(QStringLiteral("Запуск программы"), 0);
    EvLog(QStringLiteral("Создание объекта Lpt"), 0);
    Lpt = std::make_unique<lptio::TLptPortConnection>(*portSystem_);
    if (!Lpt->IsReady()) {
        const int code = int(portSystem_->LastErrorCode());
        const QString text = QStringLiteral("Ошибка при создании объекта Lpt,  драйвер ERROR,  код = ")
            + QString::number(code);
        EvLog(text, 0);
        showBox(kvelto::BoxKind::Error, QStringLiteral("ERROR"),
            text + QStringLiteral("\n\n") + noPortAdvice(code));
        // The rest of the sequence runs, with no other box after this one;
        // the program ends when it is done.
        terminated_ = true;
        quietBoxes_ = true;
    }
    EvLog(QStringLiteral("Создан объект Lpt"), 0);
    EvLog(QStringLiteral("Получение настроек из файла конфигурации"), 0);
    loadSettingsIntoControls();
    setSecurityState(kvelto::stDisarmed);
    alarmRunning_ = false;
    restedClosed_.fill(0);
    trippedSinceDisarm_.fill(false);
    AlarmText.clear();
    InputLatched.fill(false);
    AlwaysTripped.fill(false);
    EntryTripped.fill(false);
    // The first tick as soon as the event loop runs, at the end of start-up
    // or in the loop of a box the start-up shows.
    Timer1.startAtOnce();
    if (!IsDataInputMode())
        ToggleDataInputMode();
    latchOpenAlwaysLoops();
    EvLog(QStringLiteral("Включен режим входа в регистре данных"), 5);
    EvLog(QStringLiteral("Начало соединения с сервером"), 5);
    GetBalance();
    quietBoxes_ = false;
    startingUp_ = false;
    if (!terminated_)
        emit panel_->startedUp();
}

void TForm1::latchOpenAlwaysLoops()
{
    // Read only now that the data lines are inputs: before the switch a port
    // fresh from power-on gives its data latch, not the loops, and an open
    // fire loop would raise the alarm at the first tick. Ticks that ran while
    // the port's box above waited judged nothing: the first tick that does
    // comes after this.
    const quint8 lines = readDataLines();
    for (int input = 0; input < 8; ++input) {
        tickLines_[input] = (lines >> input) & 1;
        if (holdOpenAlwaysAtStart_ && modeBox(input)->currentText() == QStringLiteral("Всегда")
            && tickLines_[input])
            InputLatched[input] = true;
    }
}

bool TForm1::FormClose()
{
    EvLog(QStringLiteral("Сохранение настроек при выходе из программы"), 0);
    if (!saveSettingsAtExit()) {
        // A person can fix the file and close again; logout, shutdown and
        // kill cannot, so a close by signal ends all the same, and says so
        // by its exit code.
        if (!closingBySignal_)
            return false;
        exitCode_ = 1;
    }
    // No tick may reach the port once it is released.
    Timer1.stop();
    Lpt.reset();
    closeDispatch();
    EvLog(QStringLiteral("Выход из программы"), 0);
    exitLogged_ = true;
    return true;
}

bool TForm1::closeBySignal()
{
    closingBySignal_ = true;
    return close();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    emit panel_->closing();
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
