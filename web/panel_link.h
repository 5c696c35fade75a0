#pragma once
// The web panel attached to the alarm panel: a thread of its own runs the
// server; this side, on the controller's thread, copies what the panel
// tells into it and carries out what a page asks with the calls a click
// makes. Neither side waits for the other.

#include "panel/alarm_panel.h"
#include "web/web_panel.h"

#include <QObject>
#include <QThread>

#include <memory>
#include <optional>

namespace kvelto
{
class KveltoConf;
}

namespace kvelto::web
{

// What the page shows of a snapshot; the troubles are the view's own.
PanelView withSnapshot(PanelView view, const PanelSnapshot &now);

class PanelLink final : public QObject
{
    Q_OBJECT

public:
    PanelLink(AlarmPanel &panel, WebPanel::Setup setup, const QStringList &earlierLog);
    ~PanelLink() override;

    // Starts the server's thread; once the window has started.
    void start();

    // Whether the MQTT broker is connected; never told without MQTT.
    void setBrokerConnected(bool connected);
    // The gateway is in an outage as the trouble reports count one (none:
    // not known yet); never told without them.
    void setGatewayTrouble(std::optional<bool> down);

private:
    void run(OutsideCommand command, const QString &user);
    void show(const PanelView &view);

    AlarmPanel &panel_;
    QThread thread_;
    WebPanel *web_ = nullptr; // lives in thread_
    PanelView view_; // as last posted
    QStringList earlierLog_;
};

// The panel Kvelto.conf asks for, started; after the window's start-up,
// folder being where the event log and the panel's key are. None when
// web/listen is empty or the settings cannot work (the event log says why).
std::unique_ptr<PanelLink> linkWebPanel(AlarmPanel &panel, const KveltoConf &conf, access::CodeGuard &guard,
    const access::CodeBook &users, const QString &folder);

} // namespace kvelto::web
