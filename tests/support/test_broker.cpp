#include "test_broker.h"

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

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

TestBroker::TestBroker()
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("mosquitto.out")));
}

TestBroker::~TestBroker()
{
    thaw();
    kill();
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
    QFile file(dir_.filePath(QStringLiteral("mosquitto.conf")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(config.toUtf8()) == config.size();
}

bool TestBroker::start()
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no scratch folder");
        return false;
    }
    if (port_ == 0)
        port_ = freeLoopbackPort();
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
    if (!process_.waitForStarted(10000)) {
        error_ = QStringLiteral("mosquitto does not start: ") + process_.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (acceptsConnections(port_))
            return true;
        if (process_.state() != QProcess::Running) {
            error_ = QStringLiteral("mosquitto ended: ") + log();
            return false;
        }
        QThread::msleep(20);
    }
    error_ = QStringLiteral("mosquitto does not listen on %1: ").arg(port_) + log();
    return false;
}

void TestBroker::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(10000);
}

void TestBroker::freeze()
{
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), SIGSTOP);
}

void TestBroker::thaw()
{
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), SIGCONT);
}

QString TestBroker::log() const
{
    QString text;
    for (const char *name : {"mosquitto.out", "mosquitto.log"}) {
        QFile file(dir_.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}

} // namespace kvelto::test
