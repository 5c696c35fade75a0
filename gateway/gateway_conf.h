#pragma once
// The SMS gateway's keys in Kvelto.conf, group [gateway], over the build's
// values: where it is (host, scheme), what is trusted for https (ca_file),
// the sender name, the time-outs and the sign-up link.

#include "conf/kvelto_conf.h"
#include "smssend/gateway_settings.h"

#include <QStringList>

namespace kvelto::gateway
{

struct GatewayConf {
    GatewaySettings settings;
    // The keys of [gateway] whose value was taken from the file.
    QStringList fromFile;
    // One event-log line for each value refused, or a ca_file that cannot be read.
    QStringList refused;

    // base: the build's values (or a test's), which the file's keys replace.
    static GatewayConf read(const KveltoConf &conf, const GatewaySettings &base);

    // What --show-settings prints of the gateway in force: comment lines,
    // and never a password.
    QStringList inForce() const;
};

// A bare host, a name or an address, with an optional :port (1 … 65535):
// "sms.example.net", "192.0.2.7:8080", "[2001:db8::1]:443".
bool isBareHost(const QString &host);

} // namespace kvelto::gateway
