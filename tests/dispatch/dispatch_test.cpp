// Notifications and the test message, through the window's gateway client
// to the stand-in gateway.
#include "dispatch_fixture.h"

#include "smssend/gateway_config.h"
#include "url_recorder.h"

#include <QFile>
#include <QSignalSpy>

#include <atomic>
#include <mutex>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

const QString kMessage = QStringLiteral("05.03.2024  07:09:03 Охрана включена");

// The phones= value of a send request.
std::string phonesOf(const test::StubRequest &request)
{
    const auto from = request.target.find("&phones=");
    const auto to = request.target.find("&mes=");
    if (from == std::string::npos || to == std::string::npos)
        return request.target;
    return request.target.substr(from + 8, to - from - 8);
}

TEST_F(DispatchTest, TheClientIsSetUpAsDesignedAndWritesNoLogOfItsOwn)
{
    openWindow();
    EXPECT_EQ(form->SMSSend1->SMSSender, QString::fromUtf8(DefaultSender));
    EXPECT_EQ(form->SMSSend1->SMSCost, u'0'); // the balance query leaves it alone
    EXPECT_FALSE(form->SMSSend1->SMSLog);
    EXPECT_EQ(form->SMSSend1->gatewayHost(), gatewayHost);

    form->SendSMS(phoneText(1), kMessage);
    ASSERT_TRUE(settled());
    EXPECT_EQ(form->SMSSend1->SMSCost, u'1');
    EXPECT_FALSE(QFile::exists(QStringLiteral("SMSSend.log")));
}

TEST_F(DispatchTest, FiveTickedBoxesGiveFiveExchangesInPhoneOrderOneAfterAnother)
{
    openWindow();
    ui()->EditLogin->setText(QStringLiteral("user1"));
    ui()->EditPassword->setText(QStringLiteral("Secret7"));
    TMaskEdit *const fields[5] = {ui()->MaskEditPhone1, ui()->MaskEditPhone2, ui()->MaskEditPhone3,
        ui()->MaskEditPhone4, ui()->MaskEditPhone5};
    for (int row = 0; row < 5; ++row)
        fields[row]->setText(QStringLiteral("(912)000-000%1").arg(row + 1));

    // How many exchanges had ended when each request reached the gateway.
    std::atomic<int> ended{0};
    std::mutex mutex;
    std::vector<int> endedAtRequest;
    stub.setOnRequest([&](const test::StubRequest &) {
        std::lock_guard lock(mutex);
        endedAtRequest.push_back(ended.load());
    });
    // Connected after the window's own handlers, so it counts an exchange
    // once the window has dealt with it.
    QObject::connect(form->SMSSend1.get(), &TSMSSend::OnDoneString, [&] { ++ended; });
    QObject::connect(form->SMSSend1.get(), &TSMSSend::OnError, [&] { ++ended; });
    test::StubReply slow = answer("OK");
    slow.delay = std::chrono::milliseconds(20);
    stub.setReply(slow);

    QSignalSpy queued(form.get(), &TForm1::smsQueued);
    const qsizetype mark = logTexts().size();
    const std::size_t before = stub.requestCount();
    for (int row = 1; row <= 5; ++row)
        form->SendSMS(phoneText(row), kMessage);

    // Every call returned at once: the first is on its way, four wait.
    EXPECT_EQ(form->SMSMode, smMessage);
    EXPECT_EQ(form->smsWaiting(), 4);
    // The panel counts the one on its way with them; this queue keeps no times.
    EXPECT_EQ(form->panel().snapshot().unsent, (SmsBacklog{5, {}}));
    ASSERT_EQ(queued.count(), 5);
    for (int row = 1; row <= 5; ++row) {
        EXPECT_EQ(queued.at(row - 1).at(0).toString(), phoneText(row));
        EXPECT_EQ(queued.at(row - 1).at(1).toString(), kMessage);
    }

    ASSERT_TRUE(settled());
    EXPECT_EQ(form->panel().snapshot().unsent, SmsBacklog{});
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), before + 5);
    QStringList expectedLog;
    for (int row = 1; row <= 5; ++row) {
        const auto &request = requests[before + row - 1];
        const std::string digits = "912000000" + std::to_string(row);
        EXPECT_EQ(request.target, sendTarget("user1", "Secret7", "7" + digits, kMessage));
        expectedLog << QString::fromStdString(digits) + QStringLiteral("  ") + kMessage
                    << QStringLiteral("Необработан Результат OK");
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(endedAtRequest, (std::vector<int>{0, 1, 2, 3, 4}));
    }
    EXPECT_EQ(logSince(mark), expectedLog);
}

TEST_F(DispatchTest, AnEmptyNumberIsSentAsSeventyAndLoggedAsZero)
{
    openWindow();
    stub.setReply(answer("ERROR = 7 (bad phone)"));
    ASSERT_EQ(phoneText(2), QStringLiteral("(   )   -    "));
    const qsizetype mark = logTexts().size();
    form->SendSMS(phoneText(2), kMessage);
    ASSERT_TRUE(settled());

    const auto requests = stub.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, sendTarget("", "", "70", kMessage));
    EXPECT_EQ(logSince(mark),
        (QStringList{QStringLiteral("0  ") + kMessage,
            QStringLiteral("Необработан Результат ERROR = 7 (bad phone)")}));
}

TEST_F(DispatchTest, AFailedMessageIsLoggedWithItsMode)
{
    openWindow();
    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    ui()->MaskEditPhone1->setText(QStringLiteral("(912)345-6789"));
    const qsizetype mark = logTexts().size();
    form->SendSMS(phoneText(1), kMessage);
    ASSERT_TRUE(settled());
    EXPECT_EQ(logSince(mark),
        (QStringList{QStringLiteral("9123456789  ") + kMessage, QStringLiteral("Ошибка в режиме 3")}));
}

TEST_F(DispatchTest, TheTestButtonSendsTheDesignTextToTheDesignNumber)
{
    openWindow();
    stub.setReply(answer("OK"));
    form->show();
    const qsizetype mark = logTexts().size();
    QTest::mouseClick(ui()->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(form->SMSMode, smMessage);
    ASSERT_TRUE(settled());

    const QString text = QStringLiteral("Проверка отправки СМС сообщений");
    const auto requests = stub.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, sendTarget("", "", "79991234567", text));
    EXPECT_EQ(logSince(mark),
        (QStringList{QStringLiteral("9991234567  ") + text, QStringLiteral("Необработан Результат OK")}));
}

TEST_F(DispatchTest, BalanceAndTestButtonDoNothingWhileAMessageIsPending)
{
    openWindow();
    form->show();
    stub.setReply(replyOfKind(test::StubReply::Kind::Silent));
    const std::size_t before = stub.requestCount();
    form->SendSMS(phoneText(1), kMessage);
    ASSERT_TRUE(stub.waitForRequests(before + 1, std::chrono::milliseconds(kWaitMs)));

    const qsizetype mark = logTexts().size();
    const QString caption = ui()->LabelBalans->text();
    QTest::mouseDClick(ui()->LabelBalans, Qt::LeftButton);
    form->GetBalance();
    QTest::mouseClick(ui()->BitBtn1, Qt::LeftButton);
    form->BitBtn1Click();
    EXPECT_EQ(form->SMSMode, smMessage);
    EXPECT_EQ(logSince(mark), QStringList());

    // The gateway gives up on the message; nothing else was started.
    stub.stop();
    ASSERT_TRUE(settled());
    EXPECT_EQ(logSince(mark), QStringList{QStringLiteral("Ошибка в режиме 3")});
    EXPECT_EQ(stub.requestCount(), before + 1);
    EXPECT_EQ(ui()->LabelBalans->text(), caption);
}

TEST_F(DispatchTest, AWaitingMessageGoesBeforeABalanceAskedForRightAfterAnAnswer)
{
    openWindow();
    stub.setReply(answer("OK"));
    ui()->MaskEditPhone1->setText(QStringLiteral("(912)345-6789"));
    ui()->MaskEditPhone2->setText(QStringLiteral("(912)345-6780"));
    // The double-click comes in the instant the first answer has been dealt
    // with, while the second message still waits for its turn.
    bool asked = false;
    QObject::connect(form->SMSSend1.get(), &TSMSSend::OnDoneString, [&] {
        if (!asked) {
            asked = true;
            form->LabelBalansDblClick();
        }
    });
    const qsizetype mark = logTexts().size();
    const std::size_t before = stub.requestCount();
    form->SendSMS(phoneText(1), kMessage);
    form->SendSMS(phoneText(2), kMessage);
    ASSERT_TRUE(settled());

    EXPECT_TRUE(asked);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(phonesOf(requests[before]), "79123456789");
    EXPECT_EQ(phonesOf(requests[before + 1]), "79123456780");
    EXPECT_EQ(logSince(mark),
        (QStringList{QStringLiteral("9123456789  ") + kMessage, QStringLiteral("Необработан Результат OK"),
            QStringLiteral("9123456780  ") + kMessage, QStringLiteral("Необработан Результат OK")}));
}

TEST_F(DispatchTest, ClosingTheWindowWithAnExchangeInFlightEndsQuietly)
{
    openWindow();
    stub.setReply(replyOfKind(test::StubReply::Kind::Silent));
    ui()->MaskEditPhone1->setText(QStringLiteral("(912)345-6789"));
    const std::size_t before = stub.requestCount();
    form->SendSMS(phoneText(1), kMessage);
    form->SendSMS(phoneText(1), kMessage); // still waiting when the window goes
    ASSERT_TRUE(stub.waitForRequests(before + 1, std::chrono::milliseconds(kWaitMs)));
    const QStringList logged = logTexts();

    form.reset();
    EXPECT_TRUE(waitForSmsWorkers(kWaitMs));
    QCoreApplication::processEvents(); // whatever the worker left to be told
    EXPECT_EQ(logTexts(), logged);
    EXPECT_EQ(logged.last(), QStringLiteral("9123456789  ") + kMessage);
    EXPECT_EQ(stub.requestCount(), before + 1);
}

TEST_F(DispatchTest, AnAnswerArrivingAfterTheCloseIsNotLoggedBehindTheExit)
{
    openWindow();
    test::StubReply late = answer("OK");
    late.delay = std::chrono::milliseconds(300);
    stub.setReply(late);
    ui()->MaskEditPhone1->setText(QStringLiteral("(912)345-6789"));
    const std::size_t before = stub.requestCount();
    form->SendSMS(phoneText(1), kMessage);
    ASSERT_TRUE(stub.waitForRequests(before + 1, std::chrono::milliseconds(kWaitMs)));

    EXPECT_TRUE(form->close());
    // The window lives on until the program's loop ends, and the answer
    // comes meanwhile.
    // Busy until the answer's handler has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->SMSSend1->busy(); }, kWaitMs));
    const QStringList lines = logTexts();
    EXPECT_EQ(lines.last(), QStringLiteral("Выход из программы")) << lines.join(u'\n').toStdString();
    EXPECT_EQ(form->SMSMode, smIdle) << "the exchange ended all the same";
}

TEST_F(DispatchTest, ClosingWithMessagesStillWaitingLogsWhatWasNotSent)
{
    openWindow();
    stub.setReply(replyOfKind(test::StubReply::Kind::Silent));
    ui()->MaskEditPhone1->setText(QStringLiteral("(912)345-6789"));
    ui()->MaskEditPhone2->setText(QStringLiteral("(922)000-1111"));
    const std::size_t before = stub.requestCount();
    form->SendSMS(phoneText(1), kMessage);
    form->SendSMS(phoneText(2), kMessage);
    form->SendSMS(phoneText(1), QStringLiteral("второе"));
    ASSERT_TRUE(stub.waitForRequests(before + 1, std::chrono::milliseconds(kWaitMs)));
    const qsizetype mark = logTexts().size();

    EXPECT_TRUE(form->close());
    EXPECT_EQ(logSince(mark),
        (QStringList{QStringLiteral("Сохранение настроек при выходе из программы"),
            QStringLiteral("Не отправлено: 9220001111  ") + kMessage,
            QStringLiteral("Не отправлено: 9123456789  второе"), QStringLiteral("Выход из программы")}));
}

TEST_F(DispatchTest, TheRegistrationLinkOpensOnlyAsAWebPage)
{
    // The gateway's link, as the settings give it, by a click on the label.
    const QString link = QStringLiteral("https://sms.example/signup?from=kvelto");
    Environment env = environment();
    env.gateway.registrationLink = link;
    stub.setReply(answer("100.00"));
    form = std::make_unique<TForm1>(std::move(env));
    ASSERT_TRUE(settled());
    UrlRecorder browser({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
        QStringLiteral("ftp"), QStringLiteral("mailto")});
    EXPECT_EQ(ui()->Label9->toolTip(), link);
    form->show();
    QTest::mouseClick(ui()->Label9, Qt::LeftButton);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.at(0), QUrl(link));

    struct LinkCase {
        QString hint;
        bool opens;
    };
    const LinkCase cases[] = {
        {QStringLiteral("http://sms.example/register"), true},
        {QStringLiteral("https://sms.example/register?from=app"), true},
        {QStringLiteral("HTTPS://SMS.EXAMPLE/register"), true},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("ftp://sms.example/register"), false},
        {QStringLiteral("mailto:sales@sms.example"), false},
        {QStringLiteral("/usr/bin/xterm"), false},
        {QStringLiteral("http:///no-host"), false},
        {QString(), false},
    };
    for (const LinkCase &c : cases) {
        browser.opened.clear();
        ui()->Label9->setToolTip(c.hint);
        form->Label9Click(ui()->Label9);
        EXPECT_EQ(browser.opened.size(), c.opens ? 1 : 0) << c.hint.toStdString();
    }

    // Only a label's hint is followed.
    browser.opened.clear();
    ui()->EditTestText->setToolTip(QStringLiteral("http://sms.example/register"));
    form->Label9Click(ui()->EditTestText);
    form->Label9Click(nullptr);
    EXPECT_TRUE(browser.opened.isEmpty());
}

} // namespace
