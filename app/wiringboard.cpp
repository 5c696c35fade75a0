#include "app/wiringboard.h"

#include "app/cached_label.h"
#include "app/indicators.h"
#include "core/rules.h"
#include "panel/alarm_panel.h"
#include "app/shape.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace lptio;

namespace kvelto
{

namespace
{

struct OutputLine {
    const char *objectName;
    const char *caption;
    int pin;
    std::uint8_t bit; // cleared while the output is on
    QColor on;
    QColor off;
};

// The same colours as the lamp bars of the main window.
const OutputLine Outputs[] = {
    {"Siren", "Сирена", 17, CONTROL_SIREN, clFuchsia, clPurple},
    {"RedLamp", "Красная лампа", 14, CONTROL_RED, clRed, clMaroon},
    {"GreenLamp", "Зелёная лампа", 1, CONTROL_GREEN, clLime, clGreen},
};

QLabel *smallPrint(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The label sized for the longest of its texts, so a change of text repaints
// the label alone and never lays the board out again.
void fixSizeFor(QLabel *label, std::initializer_list<QString> texts)
{
    QSize size;
    for (const QString &text : texts) {
        label->setText(text);
        size = size.expandedTo(label->sizeHint());
    }
    label->setFixedSize(size);
}

} // namespace

WiringBoard::WiringBoard(
    std::unique_ptr<VirtualPortFile> file, std::function<int()> selectedPort, QWidget *parent)
    : QWidget(parent)
    , file_(std::move(file))
    , selectedPort_(std::move(selectedPort))
{
    setWindowTitle(QStringLiteral("Ольтрен — монтажная плата"));
    // Closing the main window ends the program even while the board is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto *layout = new QVBoxLayout(this);
    portCaption_ = new QLabel(this);
    portCaption_->setObjectName(QStringLiteral("PortCaption"));
    QFont bold = portCaption_->font();
    bold.setBold(true);
    portCaption_->setFont(bold);
    layout->addWidget(portCaption_);
    directionCaption_ = smallPrint(QString(), this);
    directionCaption_->setObjectName(QStringLiteral("DirectionCaption"));
    layout->addWidget(directionCaption_);

    auto *inputs = new QGroupBox(QStringLiteral("Входы: контакты датчиков"), this);
    auto *inputGrid = new QGridLayout(inputs);
    inputGrid->setHorizontalSpacing(12);
    for (int input = 1; input <= 8; ++input) {
        const int row = input - 1;
        inputGrid->addWidget(new QLabel(QStringLiteral("Вход %1").arg(input), inputs), row, 0);
        inputGrid->addWidget(smallPrint(QStringLiteral("контакт %1").arg(input + 1), inputs), row, 1);
        auto *button = new QPushButton(inputs);
        button->setObjectName(QStringLiteral("Input%1").arg(input));
        button->setCheckable(true);
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("разомкнут")) + 24);
        connect(
            button, &QPushButton::clicked, this, [this, input](bool checked) { setContact(input, checked); });
        inputGrid->addWidget(button, row, 2);
        switches_[row] = button;
    }
    layout->addWidget(inputs);

    auto *outputs = new QGroupBox(QStringLiteral("Выходы"), this);
    auto *outputGrid = new QGridLayout(outputs);
    outputGrid->setHorizontalSpacing(12);
    for (int i = 0; i < 3; ++i) {
        const OutputLine &line = Outputs[i];
        auto *lamp = new TShape(outputs);
        lamp->setObjectName(QString::fromLatin1(line.objectName));
        lamp->setFixedSize(16, 16);
        lamp->setBrushColor(line.off);
        outputGrid->addWidget(lamp, i, 0);
        outputGrid->addWidget(new QLabel(QString::fromUtf8(line.caption), outputs), i, 1);
        outputGrid->addWidget(smallPrint(QStringLiteral("контакт %1").arg(line.pin), outputs), i, 2);
        // Its words flash with the lamp: painted from the images of the two.
        auto *state = new TCachedLabel(outputs);
        state->setObjectName(QString::fromLatin1(line.objectName) + QStringLiteral("State"));
        fixSizeFor(state, {QStringLiteral("включена"), QStringLiteral("выключена")});
        // The lamp's words change twice a second while the green lamp
        // flashes; a label that paints its own background spares the group
        // box and the board beneath it from painting along.
        state->setAutoFillBackground(true);
        outputGrid->addWidget(state, i, 3);
        lamps_[i] = lamp;
        outputStates_[i] = state;
    }
    layout->addWidget(outputs);
    layout->addStretch();

    refresh();
}

WiringBoard::~WiringBoard() = default;

int WiringBoard::currentPort() const
{
    const int port = selectedPort_ ? selectedPort_() : 3;
    // Any other choice reaches port 3, as in the main window.
    return port >= 1 && port <= 3 ? port : 3;
}

void WiringBoard::refresh()
{
    const int port = currentPort();
    // One read of the file for all three.
    VirtualPortFile::Image image = file_->Snapshot();
    const PortImage ports(image.data());
    const std::uint8_t lines = ports.Inputs(port);
    const std::uint8_t control = ports.Control(port);
    const std::uint8_t flags = ports.Flags(port);

    // The captions tell the port and the data lines' direction: a lamp's
    // flash, which changes the control byte twice a second, leaves them be.
    if (port != shown_.port || flags != shown_.flags || ((control ^ shown_.control) & CTRL_BIDIR))
        showPort(port, control, flags);
    if (port != shown_.port || lines != shown_.inputs)
        showInputs(lines);
    if (port != shown_.port || control != shown_.control)
        showOutputs(control);
    shown_ = {port, lines, control, flags};
}

void WiringBoard::setContact(int input, bool closed)
{
    // Set from what the user saw and chose, not toggled blindly: another
    // program may have moved the line since the last look.
    const int port = currentPort();
    const auto bit = static_cast<std::uint8_t>(1u << (input - 1));
    const std::uint8_t lines = file_->Inputs(port);
    file_->SetInputs(port, closed ? std::uint8_t(lines & ~bit) : std::uint8_t(lines | bit));
    refresh();
}

void WiringBoard::showInputs(std::uint8_t lines)
{
    for (int i = 0; i < 8; ++i) {
        const bool open = (lines >> i) & 1; // line high
        switches_[i]->setChecked(!open);
        switches_[i]->setText(open ? QStringLiteral("разомкнут") : QStringLiteral("замкнут"));
    }
}

void WiringBoard::showOutputs(std::uint8_t control)
{
    for (int i = 0; i < 3; ++i) {
        const bool on = !(control & Outputs[i].bit);
        lamps_[i]->setBrushColor(on ? Outputs[i].on : Outputs[i].off);
        outputStates_[i]->setCaption(on ? QStringLiteral("включена") : QStringLiteral("выключена"));
    }
}

void WiringBoard::showPort(int port, std::uint8_t control, std::uint8_t flags)
{
    portCaption_->setText(
        QStringLiteral("Порт %1 (LPT%2)").arg(QLatin1String(PortTexts[std::size_t(port - 1)])).arg(port));
    QString direction;
    if (!(flags & PORT_FLAG_PRESENT))
        direction = QStringLiteral("Порта нет: программа не видит ни входов, ни выходов");
    else if (control & CTRL_BIDIR)
        direction = QStringLiteral("Линии данных переключены на вход");
    else
        direction = QStringLiteral("Линии данных на выходе: программа не видит контактов");
    directionCaption_->setText(direction);
}

void WiringBoard::tickSeen()
{
    if (isVisible())
        refresh();
}

void WiringBoard::showEvent(QShowEvent *event)
{
    refresh();
    QWidget::showEvent(event);
}

std::unique_ptr<WiringBoard> makeWiringBoard(AlarmPanel &panel, std::unique_ptr<lptio::VirtualPortFile> file)
{
    auto board = std::make_unique<WiringBoard>(
        std::move(file), [&panel] { return lptio::PortNumber(panel.selectedPort()); });
    QObject::connect(&panel, &AlarmPanel::ticked, board.get(), &WiringBoard::tickSeen);
    return board;
}

} // namespace kvelto
