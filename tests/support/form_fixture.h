#pragma once
// What a window test needs: a fresh working folder (the program keeps its
// files in the current one), a clock the test sets, and message boxes that
// are recorded instead of shown.

#include "app/seams.h"
#include "lptio/virtual_port_file.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVector>

#include <gtest/gtest.h>

namespace kvelto::testing
{

class TestClock final : public Clock
{
public:
    QDateTime now() const override { return time; }
    QDateTime time = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3));
};

struct ShownBox {
    BoxKind kind;
    QString title;
    QString text;
};

class RecordingDialogs final : public Dialogs
{
public:
    void show(QWidget *, BoxKind kind, const QString &title, const QString &text) override
    {
        shown.push_back({kind, title, text});
        if (onShow)
            onShow();
    }
    QVector<ShownBox> shown;
    std::function<void()> onShow; // runs while the "box" is open
};

// Runs the test inside a temporary folder made the current directory.
class WorkDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The window on a virtual port kept in "port.bin" of the test's folder.
    Environment environment()
    {
        std::string error;
        Environment env{&clock, &dialogs, lptio::MakeVirtualSystem(path("port.bin").toStdString(), error),
            GatewaySettings::at(gatewayHost), {}};
        EXPECT_TRUE(env.portSystem) << error;
        return env;
    }

    // The wiring side of that port, as a second program would see it.
    lptio::VirtualPortFile &wiring()
    {
        if (!wiring_) {
            std::string error;
            wiring_ = lptio::VirtualPortFile::Open(path("port.bin").toStdString(), error);
            EXPECT_TRUE(wiring_) << error;
        }
        return *wiring_;
    }

    QTemporaryDir dir;
    QString previous;
    std::unique_ptr<lptio::VirtualPortFile> wiring_;
    TestClock clock;
    RecordingDialogs dialogs;
    // Where the window's gateway requests go: by default a loopback port
    // nobody listens on, so they fail at once and never leave the machine.
    QString gatewayHost = QStringLiteral("127.0.0.1:1");
};

} // namespace kvelto::testing
