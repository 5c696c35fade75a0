#pragma once
// The web panel attached to the alarm: a thread of its own runs the panel;
// this side, on the controller's thread, copies what the controller tells
// into it and carries out what it asks for with the calls a click makes.
// Neither side waits for the other.

#include "web_panel.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

class TForm1;

namespace kvelto
{
class KveltoConf;
}

namespace kvelto::web
{

class PanelLink final : public QObject
{
    Q_OBJECT

public:
    // The messages waiting in the outbox and when the oldest was queued.
    struct OutboxFigures {
        int waiting = 0;
        QDateTime oldest;
    };
    using OutboxReader = std::function<OutboxFigures()>;

    PanelLink(TForm1 &form, WebPanel::Setup setup, OutboxReader outbox);
    ~PanelLink() override;

    // Starts the panel's thread and its server; once the window has started.
    void start();

    // Whether the MQTT broker is connected; never told without MQTT.
    void setBrokerConnected(bool connected);

private:
    void run(OutsideCommand command);
    void noteView();
    void post(const PanelView &view);

    TForm1 &form_;
    OutboxReader outbox_;
    QThread thread_;
    WebPanel *panel_; // lives in thread_
    PanelView view_;
    QStringList logSeed_;
};

// The panel Kvelto.conf asks for, started; after the window's start-up.
// None when web/listen is empty or the settings cannot work (the event log
// says why).
std::unique_ptr<PanelLink> linkWebPanel(TForm1 &form, const KveltoConf &conf, access::CodeGuard &guard,
    const access::CodeBook &users, const QString &folder, PanelLink::OutboxReader outbox = {});

} // namespace kvelto::web
