#include "smssend/gateway_settings.h"

#include "smssend/gateway_config.h"

namespace kvelto
{

GatewaySettings GatewaySettings::built()
{
    GatewaySettings settings;
    settings.scheme = QString::fromUtf8(GatewayScheme);
    settings.host = QString::fromUtf8(GatewayHost);
    settings.sender = QString::fromUtf8(DefaultSender);
    settings.registrationLink = QString::fromUtf8(RegistrationLink);
    return settings;
}

GatewaySettings GatewaySettings::at(const QString &host)
{
    GatewaySettings settings = built();
    settings.host = host;
    return settings;
}

} // namespace kvelto
