#pragma once
// A window whose gateway is the stand-in gateway on loopback.

#include "mainform.h"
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

class DispatchTest : public WorkDirTest
{
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        qputenv("no_proxy", "127.0.0.1");
        ASSERT_TRUE(stub.start()) << stub.error();
        gatewayHost = QString::fromStdString(stub.hostPort());
    }

    void TearDown() override
    {
        form.reset();
        stub.stop();
        EXPECT_TRUE(waitForSmsWorkers(kWaitMs));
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
    bool settled()
    {
        return QTest::qWaitFor(
            [&] { return form->SMSMode == smIdle && form->smsWaiting() == 0 && !form->SMSSend1->busy(); },
            kWaitMs);
    }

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

    Ui::TForm1 *ui() const { return form->form(); }

    test::StubGateway stub;
    std::unique_ptr<TForm1> form;
};

} // namespace kvelto::testing
