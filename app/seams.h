#pragma once
// What the window asks of the world outside it: the clock, the modal
// message boxes, the port, the gateway, and who attaches to its panel. The
// program uses the real ones; tests put in their own and read back what was
// shown.

#include "common/clock.h"
#include "core/rules.h"
#include "panel/dialogs.h"

#include "lptio/lpt_system.h"
#include "smssend/gateway_settings.h"

#include <QString>

#include <functional>
#include <memory>

class TForm1;

namespace kvelto
{

class ModalDialogs final : public Dialogs
{
public:
    void show(QWidget *owner, BoxKind kind, const QString &title, const QString &text) override;
};

// What the window takes from outside; anything left empty is the real one.
struct Environment {
    Clock *clock = nullptr;
    Dialogs *dialogs = nullptr;
    // The system the port connection talks to; the platform's own when empty.
    std::unique_ptr<lptio::TLptSystem> portSystem;
    // The SMS gateway: where, how, and the sender and sign-up link the
    // window uses; the build's values unless changed.
    GatewaySettings gateway = GatewaySettings::built();
    // Called with the new window before its start-up runs: the composition
    // root hands features the window's panel here.
    std::function<void(TForm1 &)> attach;
    // How long a held "Всегда" loop must rest closed before it is watched
    // again ([inputs] always_settle_seconds).
    int alwaysSettleSeconds = AlwaysSettleSeconds;
    // Service mode: the window is never shown, so the tick paints nothing.
    bool neverShown = false;
};

} // namespace kvelto
