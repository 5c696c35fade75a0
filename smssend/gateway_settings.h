#pragma once
// Where the gateway is and how the client reaches it: the build's values,
// which Kvelto.conf's [gateway] group may change at run time.

#include <QString>

namespace kvelto
{

struct GatewaySettings {
    static constexpr int DefaultConnectTimeoutMs = 10000;
    static constexpr int DefaultExchangeTimeoutMs = 30000;

    QString scheme; // "http" or "https"
    QString host; // host[:port]; empty: no gateway, every exchange fails at once
    // An extra bundle of CA certificates (PEM) trusted for https beside the
    // system's; empty: the system's alone. Certificates are always verified.
    QString caFile;
    QString sender; // the sender name shown on the phone
    QString registrationLink; // the sign-up page the window's blue link opens; empty: none
    int connectTimeoutMs = DefaultConnectTimeoutMs;
    int exchangeTimeoutMs = DefaultExchangeTimeoutMs;

    // The values the build was given (gateway_config.h).
    static GatewaySettings built();
    // The build's values with another host, as tests start their stubs.
    static GatewaySettings at(const QString &host);
};

} // namespace kvelto
