#pragma once
// The key the panel signs its logins with, kept in a file of its own beside
// the settings (readable by the owner only), so that logins outlive a
// restart of the program. Made anew when missing or damaged: every login
// then ends.

#include <QByteArray>
#include <QString>

namespace kvelto::web
{

inline constexpr char SECRET_KEY_FILE_NAME[] = "Kvelto.websecret";

struct SecretKey {
    QByteArray key; // 32 bytes, never empty
    // A line for the event log when the file was not as expected; empty otherwise.
    QString note;
};

SecretKey loadOrMakeSecretKey(const QString &path);

} // namespace kvelto::web
