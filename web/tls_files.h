#pragma once
// The panel's certificate and key as PEM files name them: the certificate
// first, any intermediate ones after it; the key unencrypted, RSA or EC.

#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace kvelto::web
{

// The server's TLS setup, or nothing with one log line saying why.
std::optional<QSslConfiguration> loadTls(const QString &certFile, const QString &keyFile, QString &why);

} // namespace kvelto::web
