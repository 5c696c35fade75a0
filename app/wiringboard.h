#pragma once
// The other side of a virtual port: eight contact switches on the input
// lines and the three outputs, as an installer would wire them. It reads the
// port file through a connection of its own, so it shows changes from any
// program, and follows the port the main window has selected. It has no timer of its own:
// it looks at the file after each tick of the window, so the program wakes
// ten times a second for both.

#include "lptio/virtual_port_file.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class TCachedLabel;
class TShape;

namespace kvelto
{

class AlarmPanel;

class WiringBoard : public QWidget
{
    Q_OBJECT

public:
    enum class Output { Siren, RedLamp, GreenLamp };

    // selectedPort gives the port number 1..3 the program drives now.
    WiringBoard(std::unique_ptr<lptio::VirtualPortFile> file, std::function<int()> selectedPort,
        QWidget *parent = nullptr);
    ~WiringBoard() override;
    WiringBoard(const WiringBoard &) = delete;
    WiringBoard &operator=(const WiringBoard &) = delete;

    // Reads the file again and repaints what changed since the last look.
    void refresh();
    // After a tick of the window: looks again while the board is shown.
    void tickSeen();

    int shownPort() const { return shown_.port; }
    // Input 1..8: its switch, checked while the contact is closed, its
    // text the contact's state.
    QPushButton *inputSwitch(int input) const { return switches_.at(input - 1); }
    TShape *outputLamp(Output output) const { return lamps_.at(index(output)); }
    TCachedLabel *outputState(Output output) const { return outputStates_.at(index(output)); }
    QLabel *portCaption() const { return portCaption_; }
    QLabel *directionCaption() const { return directionCaption_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    static int index(Output output) { return static_cast<int>(output); }
    int currentPort() const;
    void setContact(int input, bool closed);
    void showInputs(std::uint8_t lines);
    void showOutputs(std::uint8_t control);
    void showPort(int port, std::uint8_t control, std::uint8_t flags);

    std::unique_ptr<lptio::VirtualPortFile> file_;
    std::function<int()> selectedPort_;

    // What the widgets show now; -1 until first shown.
    struct Shown {
        int port = -1;
        int inputs = -1;
        int control = -1;
        int flags = -1;
    } shown_;

    std::array<QPushButton *, 8> switches_{};
    std::array<TShape *, 3> lamps_{};
    std::array<TCachedLabel *, 3> outputStates_{};
    QLabel *portCaption_ = nullptr;
    QLabel *directionCaption_ = nullptr;
};

// The board of the window's port, looking at the file after each of the
// window's ticks.
std::unique_ptr<WiringBoard> makeWiringBoard(AlarmPanel &panel, std::unique_ptr<lptio::VirtualPortFile> file);

} // namespace kvelto
