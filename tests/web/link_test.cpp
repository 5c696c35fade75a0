// The panel's link as the program wires it, in this process: the real
// server in its thread, a page logged in from outside over a socket, and
// the real trouble watch on the test's clock.
#include "access/code_guard.h"
#include "reports/trouble_watch.h"
#include "web/panel_link.h"

#include "http_client.h"
#include "support/fake_panel.h"
#include "support/free_port.h"
#include "support/qt_print.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kvelto;
using namespace kvelto::test;

namespace
{

struct StepClock final : Clock {
    QDateTime now() const override { return time; }
    QDateTime time = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3));
};

class WebLinkTest : public ::testing::Test
{
protected:
    // Starts the link on a free port, once more on another when another
    // listener took it first; wired to the trouble watch as the program does.
    void startLink()
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(users.add(QStringLiteral("anna"), "2468"));
        for (int run = 1; run <= 3 && !link; ++run) {
            port = freeLoopbackPort();
            ASSERT_NE(port, 0);
            host = "127.0.0.1:" + QByteArray::number(port);
            web::WebPanel::Setup setup;
            setup.settings.listen = QString::fromLatin1(host);
            setup.users = users;
            setup.guard = &guard;
            setup.folder = dir.path();
            auto started = std::make_unique<web::PanelLink>(panel, std::move(setup), QStringList());
            started->setGatewayTrouble(troubles->gatewayDown());
            QObject::connect(troubles, &reports::TroubleWatch::gatewayJudged, started.get(),
                [to = started.get()](bool down) { to->setGatewayTrouble(down); });
            started->start();
            const QString listening = QStringLiteral("Веб-панель: http://") + QString::fromLatin1(host);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return panel.logged.contains(listening)
                        || panel.logged.contains("Веб-панель не запущена");
                },
                10000))
                << panel.logged.join(u'\n').toStdString();
            if (panel.logged.contains(listening))
                link = std::move(started);
            panel.logged.clear();
        }
        ASSERT_TRUE(link) << "no free port would do";
    }

    QByteArray logIn()
    {
        const HttpAnswer answer = exchange(port,
            httpRequest("POST", "/api/login", host,
                {{"Content-Type", "application/json"}, {"Origin", "http://" + host}}, R"({"code":"2468"})"));
        EXPECT_EQ(answer.status, 200);
        return answer.header("Set-Cookie").split(';').first();
    }

    QTemporaryDir dir;
    StepClock clock;
    kvelto::testing::FakePanel panel;
    reports::TroubleWatch *troubles = new reports::TroubleWatch(panel, clock, {.gatewayDownMinutes = 1});
    access::CodeBook users;
    access::CodeGuard guard;
    std::unique_ptr<web::PanelLink> link;
    quint16 port = 0;
    QByteArray host;
};

// As the page reads it: "null" (not known), "false" or "true" (down).
QString gatewayOf(const QJsonObject &message)
{
    const QJsonValue gateway = message.value("view").toObject().value("trouble").toObject().value("gateway");
    return gateway.isNull() ? QStringLiteral("null")
        : gateway.toBool()  ? QStringLiteral("true")
                            : QStringLiteral("false");
}

} // namespace

// A failed exchange alone, or two with nothing tried between them, are no
// outage; a message failing for the set time is, until the gateway answers.
TEST_F(WebLinkTest, TheGatewaysIndicatorTellsAnOutageAsTheTroubleReportsJudgeItNotEachFailure)
{
    ASSERT_NO_FATAL_FAILURE(startLink());
    LivePage page(port, logIn(), QStringLiteral("http://") + QString::fromLatin1(host));
    const QJsonObject hello = page.waitFor(QStringLiteral("hello"));
    ASSERT_FALSE(hello.isEmpty());
    EXPECT_EQ(gatewayOf(hello), QStringLiteral("null")); // no exchange yet

    // Every indicator the page was told so far, each change once: all of it
    // reaches the page ahead of a change of the port's trouble made after it.
    bool portFailing = false;
    const auto toldSoFar = [&] {
        const qsizetype from = page.messages().size();
        portFailing = !portFailing;
        emit panel.portTroubleChanged(portFailing);
        EXPECT_FALSE(page.waitFor(QStringLiteral("update"), 5000, from,
                             [&](const QJsonObject &m) {
                                 return m.value("view").toObject().value("trouble").toObject().value("port")
                                     == QJsonValue(portFailing);
                             })
                         .isEmpty());
        QStringList told;
        for (const QString &text : page.messages()) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (!message.contains("view"))
                continue; // log lines alone
            if (told.isEmpty() || told.back() != gatewayOf(message))
                told << gatewayOf(message);
        }
        return told;
    };
    const auto exchange = [&](bool answered, int afterSeconds) {
        clock.time = clock.time.addSecs(afterSeconds);
        emit panel.gatewayExchangeEnded(smMessage, answered);
    };

    // A balance query fails, and another two minutes later with nothing
    // tried in between: no outage, known as none.
    exchange(false, 0);
    exchange(false, 120);
    EXPECT_EQ(toldSoFar(), QStringList({"null", "false"}));

    // A message waits and fails on every back-off, from 07:11:13 on: no
    // outage until it has failed for the minute set.
    panel.shown.unsent = {1, clock.time.addSecs(1)};
    for (int i = 0; i < 6; ++i)
        exchange(false, 10);
    EXPECT_EQ(toldSoFar(), QStringList({"null", "false"}));
    exchange(false, 10);
    EXPECT_TRUE(panel.logged.contains(QStringLiteral("Шлюз СМС не отвечает с 05.03.2024  07:11:13")))
        << panel.logged.join(u'\n').toStdString();
    exchange(false, 10);
    EXPECT_EQ(toldSoFar(), QStringList({"null", "false", "true"}));

    // It answers: the outage is over, as its report says.
    panel.shown.unsent = {};
    exchange(true, 10);
    EXPECT_EQ(toldSoFar(), QStringList({"null", "false", "true", "false"}));
    EXPECT_EQ(panel.logged.filter(QStringLiteral("Соединение со шлюзом СМС восстановлено")).size(), 1);
}
