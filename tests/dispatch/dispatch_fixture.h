#pragma once
// A window whose gateway is the stand-in gateway on loopback.

#include "smssend/gateway_config.h"
#include "support/window_access.h"
#include "app/mainform.h"
#include "stub_gateway.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "ui_mainform.h"

#include <QTest>

#include <memory>

namespace kvelto::testing
{

// Bounds for waiting on the loopback network, not for timing anything.
constexpr int kWaitMs = 15000;

inline test::StubReply answer(std::string body)
{
    test::StubReply reply;
    reply.body = std::move(body);
    return reply;
}

inline test::StubReply replyOfKind(test::StubReply::Kind kind)
{
    test::StubReply reply;
    reply.kind = kind;
    return reply;
}

// The request the window makes for a message: account, cost 1, the build's
// sender, the telephone with its 7 and the text as the gateway takes it.
inline std::string sendTarget(
    const std::string &login, const std::string &password, const std::string &phones, const QString &text)
{
    return "/sys/send.php?login=" + login + "&psw=" + password + "&cost=1&sender=" + DefaultSender
        + "&phones=" + phones + "&mes=" + EncodeText(text).toStdString();
}

// True once the window has no gateway request pending or waiting.
inline bool gatewaySettled(const TForm1 &form)
{
    return QTest::qWaitFor(
        [&] { return form.SMSMode == smIdle && form.smsWaiting() == 0 && !form.SMSSend1->busy(); }, kWaitMs);
}

// Starts the stand-in gateway and makes it the one the window will use.
inline void startGateway(test::StubGateway &stub, QString &gatewayHost)
{
    qputenv("no_proxy", "127.0.0.1");
    ASSERT_TRUE(stub.start()) << stub.error();
    gatewayHost = QString::fromStdString(stub.hostPort());
}

// The window goes first, then the gateway; no worker may outlive the test.
inline void closeWithGateway(std::unique_ptr<TForm1> &form, test::StubGateway &stub)
{
    form.reset();
    stub.stop();
    EXPECT_TRUE(waitForSmsWorkers(kWaitMs));
}

class DispatchTest : public WorkDirTest
{
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startGateway(stub, gatewayHost));
    }

    void TearDown() override
    {
        closeWithGateway(form, stub);
        WorkDirTest::TearDown();
    }

    // The window, once the balance query of its start has been answered
    // with startAnswer.
    void openWindow(test::StubReply startAnswer = answer("100.00"))
    {
        stub.setReply(std::move(startAnswer));
        form = std::make_unique<TForm1>(environment());
        ASSERT_TRUE(settled());
    }

    // True once no request is pending or waiting.
    bool settled() { return gatewaySettled(*form); }

    static QStringList logTexts() { return withoutStamps(logFileLines()); }

    // Log lines written from here on.
    QStringList logSince(qsizetype mark) const { return logTexts().mid(mark); }

    // The raw text of telephone field 1..5.
    QString phoneText(int row) const
    {
        TMaskEdit *const fields[5] = {ui()->MaskEditPhone1, ui()->MaskEditPhone2, ui()->MaskEditPhone3,
            ui()->MaskEditPhone4, ui()->MaskEditPhone5};
        return fields[row - 1]->maskedText();
    }

    Ui::TForm1 *ui() const { return controlsOf(*form); }

    test::StubGateway stub;
    std::unique_ptr<TForm1> form;
};

} // namespace kvelto::testing
