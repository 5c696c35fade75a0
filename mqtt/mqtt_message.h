#pragma once
// One message to publish: topic, payload and whether the broker keeps it.

#include <QByteArray>
#include <QString>

namespace kvelto::mqtt
{

struct Message {
    QString topic;
    QByteArray payload;
    bool retain = true;

    bool operator==(const Message &) const = default;
};

} // namespace kvelto::mqtt
