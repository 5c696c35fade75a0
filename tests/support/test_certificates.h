#pragma once
// A test certificate authority made by openssl in a folder of the test's:
// its certificate, a server certificate for 127.0.0.1 and localhost and a
// client certificate signed by it, and a server certificate for another
// name, signed by it too.

#include <QString>

namespace kvelto::test
{

struct TlsFiles {
    QString caCert;
    QString serverCert;
    QString serverKey;
    QString clientCert;
    QString clientKey;
    // Signed by the same CA for "other.example" only: the name does not match 127.0.0.1.
    QString otherNameCert;
    QString otherNameKey;
};

// False with the tool's words in error when openssl failed.
bool makeTlsFiles(const QString &dir, TlsFiles &files, QString &error);

} // namespace kvelto::test
