#pragma once
// A broker started by a test on a free loopback port with a configuration
// the test writes: Debian's mosquitto, or Debian's RabbitMQ with its MQTT
// plugin (a node of its own: its own Erlang port mapper, node name, ports,
// database and cookie in the test's folder). Anonymous, with a user and
// password (mosquitto_passwd's file; RabbitMQ's default user), or with TLS
// from a CA and certificates that openssl makes here; mosquitto can be told
// to take QoS 1 at most. The test can kill it, start it again on the same
// port (a RabbitMQ database wiped first: neither keeps anything from
// before), and freeze it (SIGSTOP) so that it holds connections without
// answering.

#include "test_certificates.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kvelto::test
{

class TestBroker
{
public:
    enum class Kind { Mosquitto, RabbitMq };

    explicit TestBroker(Kind kind = Kind::Mosquitto);
    ~TestBroker();
    TestBroker(const TestBroker &) = delete;
    TestBroker &operator=(const TestBroker &) = delete;

    // Anonymous clients are let in unless a password file is used.
    bool usePasswordFile(const QString &user, const QString &password);
    // TLS on the listener; clients must show a certificate when requireClientCert.
    bool useTls(bool requireClientCert = false);
    // mosquitto's max_qos: QoS 1 at most (RabbitMQ's MQTT takes no more anyway).
    void limitQosToOne() { maxQosOne_ = true; }
    // mosquitto's max_queued_messages 0: a slow subscriber's QoS 1 messages
    // are all kept (RabbitMQ's queues keep them anyway).
    void unlimitedQueues() { unlimitedQueues_ = true; }
    Kind kind() const { return kind_; }
    QString name() const
    {
        return kind_ == Kind::Mosquitto ? QStringLiteral("mosquitto") : QStringLiteral("RabbitMQ");
    }
    const TlsFiles &tls() const { return tls_; }

    // Starts on a free port (the same one again after kill()) and waits
    // until it takes connections.
    bool start();
    void kill(); // SIGKILL and wait
    void freeze(); // SIGSTOP: the kernel still accepts, nobody answers
    void thaw(); // SIGCONT
    bool running() const { return process_.state() == QProcess::Running; }

    int port() const { return port_; }
    QString folder() const { return dir_.path(); }
    QString error() const { return error_; }
    // The broker's own log, for failure messages.
    QString log() const;

private:
    bool run(const QString &program, const QStringList &arguments);
    bool writeConfig();
    bool writeRabbitConfig();
    bool startProcess();
    bool startRabbit();
    // The broker's own process: RabbitMQ's Erlang machine runs under a script.
    qint64 brokerPid() const;
    void signalBroker(int signal) const;

    Kind kind_;
    QTemporaryDir dir_;
    QProcess process_;
    QProcess epmd_; // RabbitMQ's port mapper, of this broker alone
    int port_ = 0;
    int amqpPort_ = 0;
    int distPort_ = 0;
    int epmdPort_ = 0;
    bool maxQosOne_ = false;
    bool unlimitedQueues_ = false;
    QString user_;
    QString password_;
    bool passwordFile_ = false;
    bool tlsOn_ = false;
    bool requireClientCert_ = false;
    TlsFiles tls_;
    QString error_;
};

} // namespace kvelto::test
