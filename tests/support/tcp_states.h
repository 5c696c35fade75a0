#pragma once
// What the kernel holds of this machine's TCP connections to a loopback
// port, as /proc/net/tcp tells it: a test sees a client connected to a peer
// that cannot answer (a stopped process), or done with a peer's answer.

#include <QByteArray>
#include <QFile>
#include <QList>

namespace kvelto::test
{

// As /proc/net/tcp numbers them.
enum class TcpState { Established = 0x01, CloseWait = 0x08 };

// The states of the IPv4 sockets whose far end is 127.0.0.1:port.
inline QList<TcpState> tcpStatesTo(int port)
{
    QList<TcpState> states;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return states;
    const QByteArray remote = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2] == remote)
            states << TcpState(fields[3].toInt(nullptr, 16));
    }
    return states;
}

} // namespace kvelto::test
