// A service whose standard error is a pipe, not the journal's socket (a
// supervisor of its own, `kvelto --service 2>&1 | logger`): a reader that
// stops reading, or one that has gone, must not stop the tick or end the
// program.
#include "service_support.h"

#include <QElapsedTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace kvelto::e2e;

namespace
{

// A fire loop on input 4, the rest off.
const QStringList FireLoop
    = {"InpMode1=Отключен", "InpMode2=Отключен", "InpMode3=Отключен", "InpMode4=Всегда", "InpMode5=Отключен",
        "InpMode6=Отключен", "InpMode7=Отключен", "InpMode8=Отключен", "TimeAlarm=5"};

class JournalPipe : public ServiceTest
{
protected:
    void TearDown() override
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : ends_)
            if (fd >= 0)
                ::close(fd);
        ServiceTest::TearDown();
    }

    // A pipe of one page, already full: whoever writes to it without
    // looking first waits until somebody reads.
    void makeFullPipe()
    {
        ASSERT_EQ(::pipe2(ends_, O_CLOEXEC), 0);
        ::fcntl(ends_[1], F_SETPIPE_SZ, 4096);
        // Non-blocking only to fill it; the program gets it blocking, as a
        // shell's pipe is.
        const int flags = ::fcntl(ends_[1], F_GETFL);
        ASSERT_EQ(::fcntl(ends_[1], F_SETFL, flags | O_NONBLOCK), 0);
        const QByteArray filler(4096, 'x');
        while (::write(ends_[1], filler.constData(), size_t(filler.size())) > 0)
            ;
        ASSERT_EQ(errno, EAGAIN);
        ASSERT_EQ(::fcntl(ends_[1], F_SETFL, flags), 0);
    }

    // The service as a supervisor starts it, its standard error the pipe's
    // writing end.
    void startOnPipe()
    {
        const QByteArray program = QByteArrayLiteral(KVELTO_E2E_PROGRAM);
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray portFile = QFile::encodeName(path("port.bin"));
        const QByteArray from = QFile::encodeName(elsewhere.path());
        std::vector<QByteArray> env;
        for (char **e = environ; *e; ++e) {
            const QByteArray entry(*e);
            if (!entry.startsWith("DISPLAY=") && !entry.startsWith("WAYLAND_DISPLAY=")
                && !entry.startsWith("QT_QPA_PLATFORM=") && !entry.startsWith("NOTIFY_SOCKET=")
                && !entry.startsWith("WATCHDOG_"))
                env.push_back(entry);
        }
        std::vector<char *> envp;
        for (QByteArray &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const char *argv[] = {program.constData(), "--service", "--dir", folder.constData(), "--virtual-port",
            portFile.constData(), nullptr};
        const int errorEnd = ends_[1];
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (::dup2(errorEnd, 2) < 0 || ::chdir(from.constData()) != 0)
                ::_exit(127);
            ::execve(argv[0], const_cast<char **>(argv), envp.data());
            ::_exit(127);
        }
        ::close(ends_[1]);
        ends_[1] = -1;
    }

    // Still running: not ended by a signal or by itself.
    bool running()
    {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0)
            return true;
        pid_ = -1;
        return false;
    }

    // SIGTERM, then its end within 10 s; its exit status.
    int endIt()
    {
        ::kill(pid_, SIGTERM);
        QElapsedTimer waited;
        waited.start();
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0 && waited.elapsed() < 10000)
            QTest::qWait(20);
        if (waited.elapsed() >= 10000)
            return -1;
        pid_ = -1;
        return status;
    }

    // Everything in the pipe until its writer has gone.
    QByteArray readToEnd()
    {
        QByteArray all;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(ends_[0], buffer, sizeof buffer)) > 0)
            all.append(buffer, n);
        return all;
    }

    int ends_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST_F(JournalPipe, AReaderThatStopsReadingNeverHoldsTheTick)
{
    configure(FireLoop);
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    makeFullPipe();
    startOnPipe();
    ASSERT_TRUE(waitForLog(QStringLiteral("Начало соединения с сервером"), 15000)) << dump();
    port.setInputs(0x08); // the fire loop opens
    ASSERT_TRUE(waitForLog(QStringLiteral("Текст СМС: Вход4 "), 10000)) << dump();
    EXPECT_TRUE(running());

    // Once the reader takes what waits, the lines go again, and the first
    // says how many the pipe could not take.
    QByteArray piped;
    char buffer[4096];
    const ssize_t n = ::read(ends_[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    piped.append(buffer, n);
    EXPECT_EQ(WEXITSTATUS(endIt()), 0);
    piped += readToEnd();
    EXPECT_TRUE(piped.contains("event-log lines were not written here")) << piped.right(2000).toStdString();
    EXPECT_TRUE(piped.endsWith("<6>Выход из программы\n")) << piped.right(2000).toStdString();
    EXPECT_EQ(log().last(), QStringLiteral("Выход из программы"));
}

TEST_F(JournalPipe, AReaderThatHasGoneNeverEndsTheProgram)
{
    configure(FireLoop);
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    ASSERT_EQ(::pipe2(ends_, O_CLOEXEC), 0);
    ::close(ends_[0]); // nobody will ever read
    ends_[0] = -1;
    startOnPipe();
    ASSERT_TRUE(waitForLog(QStringLiteral("Начало соединения с сервером"), 15000)) << dump();
    port.setInputs(0x08);
    ASSERT_TRUE(waitForLog(QStringLiteral("Текст СМС: Вход4 "), 10000)) << dump();
    ASSERT_TRUE(running());
    const int status = endIt();
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(log().last(), QStringLiteral("Выход из программы"));
}

} // namespace
