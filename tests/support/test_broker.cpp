#include "test_broker.h"

#include "free_port.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvelto::test
{

namespace
{

bool acceptsConnections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TestBroker::TestBroker(Kind kind)
    : kind_(kind)
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("broker.out")));
}

TestBroker::~TestBroker()
{
    thaw();
    kill();
    if (epmd_.state() != QProcess::NotRunning) {
        epmd_.kill();
        epmd_.waitForFinished(10000);
    }
}

bool TestBroker::run(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setWorkingDirectory(dir_.path());
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        error_ = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(tool.readAll());
        return false;
    }
    return true;
}

bool TestBroker::usePasswordFile(const QString &user, const QString &password)
{
    user_ = user;
    password_ = password;
    if (kind_ == Kind::RabbitMq) {
        passwordFile_ = true;
        return true;
    }
    passwordFile_ = run(QStringLiteral("mosquitto_passwd"),
        {QStringLiteral("-b"), QStringLiteral("-c"), dir_.filePath(QStringLiteral("passwords")), user,
            password});
    return passwordFile_;
}

bool TestBroker::useTls(bool requireClientCert)
{
    const bool made = makeTlsFiles(dir_.path(), tls_, error_);
    tlsOn_ = made;
    requireClientCert_ = requireClientCert;
    return made;
}

bool TestBroker::writeConfig()
{
    QString config = QStringLiteral("persistence false\n"
                                    "log_dest file %1\n"
                                    "log_type all\n"
                                    "listener %2 127.0.0.1\n")
                         .arg(dir_.filePath(QStringLiteral("mosquitto.log")))
                         .arg(port_);
    // As root the broker would switch to the user mosquitto and lose the
    // test's files.
    if (::geteuid() == 0)
        config += QStringLiteral("user root\n");
    if (passwordFile_)
        config += QStringLiteral("allow_anonymous false\npassword_file %1\n")
                      .arg(dir_.filePath(QStringLiteral("passwords")));
    else
        config += QStringLiteral("allow_anonymous true\n");
    if (tlsOn_) {
        config += QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
                      .arg(tls_.caCert, tls_.serverCert, tls_.serverKey);
        if (requireClientCert_)
            config += QStringLiteral("require_certificate true\n");
    }
    if (maxQosOne_)
        config += QStringLiteral("max_qos 1\n");
    if (unlimitedQueues_)
        config += QStringLiteral("max_queued_messages 0\n");
    QFile file(dir_.filePath(QStringLiteral("mosquitto.conf")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(config.toUtf8()) == config.size();
}

bool TestBroker::writeRabbitConfig()
{
    QString config = QStringLiteral("listeners.tcp.default = 127.0.0.1:%1\n"
                                    "loopback_users = none\n"
                                    "log.console = true\n"
                                    "log.console.level = info\n"
                                    "log.file = false\n")
                         .arg(amqpPort_);
    if (tlsOn_)
        config += QStringLiteral("mqtt.listeners.tcp = none\n"
                                 "mqtt.listeners.ssl.default = 127.0.0.1:%1\n"
                                 "ssl_options.cacertfile = %2\n"
                                 "ssl_options.certfile = %3\n"
                                 "ssl_options.keyfile = %4\n"
                                 "ssl_options.verify = verify_peer\n"
                                 "ssl_options.fail_if_no_peer_cert = %5\n")
                      .arg(port_)
                      .arg(tls_.caCert, tls_.serverCert, tls_.serverKey,
                          requireClientCert_ ? QStringLiteral("true") : QStringLiteral("false"));
    else
        config += QStringLiteral("mqtt.listeners.tcp.default = 127.0.0.1:%1\n").arg(port_);
    if (passwordFile_)
        config += QStringLiteral("mqtt.allow_anonymous = false\ndefault_user = %1\ndefault_pass = %2\n")
                      .arg(user_, password_);
    else
        config += QStringLiteral("mqtt.allow_anonymous = true\n");
    QFile file(dir_.filePath(QStringLiteral("rabbitmq.conf")));
    QFile plugins(dir_.filePath(QStringLiteral("enabled_plugins")));
    const QByteArray enabled = "[rabbitmq_mqtt].\n";
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(config.toUtf8()) == config.size()
        && plugins.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && plugins.write(enabled) == enabled.size();
}

bool TestBroker::start()
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no scratch folder");
        return false;
    }
    if (port_ == 0)
        port_ = freeLoopbackPort();
    if (kind_ == Kind::RabbitMq)
        return startRabbit();
    if (!writeConfig()) {
        error_ = QStringLiteral("cannot write the configuration");
        return false;
    }
    // Debian installs the broker in /usr/sbin, which a user's PATH may lack.
    QString program = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin")});
    if (program.isEmpty()) {
        error_ = QStringLiteral("no mosquitto: scripts/setup.sh installs it");
        return false;
    }
    process_.start(program, {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
    return startProcess();
}

bool TestBroker::startRabbit()
{
    // Debian's script below the one in /usr/sbin, which would switch to the
    // user rabbitmq and its files.
    const QString program = QStringLiteral("/usr/lib/rabbitmq/bin/rabbitmq-server");
    if (!QFile::exists(program)) {
        error_ = QStringLiteral("no RabbitMQ: scripts/setup.sh installs rabbitmq-server");
        return false;
    }
    if (amqpPort_ == 0) {
        amqpPort_ = freeLoopbackPort();
        distPort_ = freeLoopbackPort();
        epmdPort_ = freeLoopbackPort();
    }
    if (!writeRabbitConfig()) {
        error_ = QStringLiteral("cannot write the configuration");
        return false;
    }
    if (epmd_.state() == QProcess::NotRunning) {
        epmd_.setProcessChannelMode(QProcess::MergedChannels);
        epmd_.setStandardOutputFile(dir_.filePath(QStringLiteral("epmd.out")));
        epmd_.start(QStringLiteral("epmd"), {QStringLiteral("-port"), QString::number(epmdPort_)});
        if (!epmd_.waitForStarted(10000)) {
            error_ = QStringLiteral("epmd does not start: ") + epmd_.errorString();
            return false;
        }
    }
    // A broker started again knows nothing of before, as mosquitto without
    // persistence.
    QDir(dir_.filePath(QStringLiteral("mnesia"))).removeRecursively();
    QFile::remove(dir_.filePath(QStringLiteral("rabbit.pid")));
    const QString d = dir_.path() + u'/';
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir_.path()); // its Erlang cookie
    env.insert("ERL_EPMD_PORT", QString::number(epmdPort_));
    env.insert("RABBITMQ_NODENAME", QStringLiteral("kvelto-test-%1@localhost").arg(port_));
    env.insert("RABBITMQ_NODE_PORT", QString::number(amqpPort_));
    env.insert("RABBITMQ_DIST_PORT", QString::number(distPort_));
    env.insert("RABBITMQ_CONFIG_FILE", d + "rabbitmq.conf");
    env.insert("RABBITMQ_ENABLED_PLUGINS_FILE", d + "enabled_plugins");
    env.insert("RABBITMQ_MNESIA_BASE", d + "mnesia");
    env.insert("RABBITMQ_LOG_BASE", d + "log");
    env.insert("RABBITMQ_PLUGINS_EXPAND_DIR", d + "expand");
    env.insert("RABBITMQ_PID_FILE", d + "rabbit.pid");
    // Two schedulers that do not spin: a test's broker shares the machine.
    env.insert("RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS", "+S 2:2 +sbwt none +sbwtdcpu none +sbwtdio none");
    process_.setProcessEnvironment(env);
    process_.start(program, {});
    return startProcess();
}

bool TestBroker::startProcess()
{
    if (!process_.waitForStarted(10000)) {
        error_ = name() + QStringLiteral(" does not start: ") + process_.errorString();
        return false;
    }
    // An Erlang node takes seconds to boot, more on a busy machine.
    const int bootMs = kind_ == Kind::RabbitMq ? 120000 : 10000;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < bootMs) {
        if (acceptsConnections(port_))
            return true;
        if (process_.state() != QProcess::Running) {
            error_ = name() + QStringLiteral(" ended: ") + log();
            return false;
        }
        QThread::msleep(20);
    }
    error_ = name() + QStringLiteral(" does not listen on %1: ").arg(port_) + log();
    return false;
}

qint64 TestBroker::brokerPid() const
{
    if (kind_ == Kind::Mosquitto)
        return process_.processId();
    QFile file(dir_.filePath(QStringLiteral("rabbit.pid")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

void TestBroker::signalBroker(int signal) const
{
    if (process_.state() != QProcess::Running)
        return;
    if (const qint64 pid = brokerPid(); pid > 0)
        ::kill(pid_t(pid), signal);
}

void TestBroker::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // RabbitMQ's script ends with its Erlang machine.
    signalBroker(SIGKILL);
    process_.kill();
    process_.waitForFinished(10000);
}

void TestBroker::freeze()
{
    signalBroker(SIGSTOP);
}

void TestBroker::thaw()
{
    signalBroker(SIGCONT);
}

QString TestBroker::log() const
{
    QString text;
    for (const char *name : {"broker.out", "mosquitto.log"}) {
        QFile file(dir_.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}

} // namespace kvelto::test
