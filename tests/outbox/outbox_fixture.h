#pragma once
// A window whose messages go through the outbox, written by a real
// DurableWriter into the test's folder, to the stand-in gateway on loopback.
// The test is the clock: it moves the time and fires the retry itself.

#include "dispatch/dispatch_fixture.h"
#include "support/window_access.h"
#include "common/durable_writer.h"
#include "outbox/outbox.h"
#include "support/sent_messages.h"

#include <QSignalSpy>

namespace kvelto::testing
{

class OutboxTest : public WorkDirTest
{
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startGateway(stub, gatewayHost));
        stub.setReply(answer("100.00"));
        writes = std::make_unique<QSignalSpy>(&writer, &DurableWriter::written);
    }

    void TearDown() override
    {
        closeWithGateway(form, stub);
        EXPECT_TRUE(writer.waitUntilDone(kWaitMs));
        WorkDirTest::TearDown();
    }

    // The window once the balance query of its start has been answered;
    // telephone n is "(91n)000-000n", sent as 791n000000n.
    // alsoAttach: further features, attached after the outbox.
    void openWindow(outbox::OutboxSettings settings = {}, std::function<void(TForm1 &)> alsoAttach = {})
    {
        Environment env = environment();
        if (adjust)
            adjust(env);
        env.attach = [this, settings, alsoAttach](TForm1 &window) {
            auto queue
                = std::make_unique<outbox::Outbox>(window.panel(), writer, clock, outboxPath(), settings);
            box = queue.get();
            window.panel().setSmsQueue(std::move(queue));
            if (alsoAttach)
                alsoAttach(window);
        };
        form = std::make_unique<TForm1>(std::move(env));
        ASSERT_TRUE(idle());
        for (int n = 1; n <= 5; ++n)
            phones()[n - 1]->setText(QStringLiteral("(91%1)000-000%1").arg(n));
    }

    QString outboxPath() const { return path(QStringLiteral("Kvelto.outbox")); }

    std::array<TMaskEdit *, 5> phones() const
    {
        Ui::TForm1 *ui = controlsOf(*form);
        return {ui->MaskEditPhone1, ui->MaskEditPhone2, ui->MaskEditPhone3, ui->MaskEditPhone4,
            ui->MaskEditPhone5};
    }
    QString phoneText(int n) const { return phones()[n - 1]->maskedText(); }
    static QString digits(int n) { return QStringLiteral("91%1000000%1").arg(n); }

    // Nothing in flight, nothing the outbox may hand over now, every write done.
    bool idle()
    {
        return QTest::qWaitFor(
            [&] {
                return form->SMSMode == smIdle && !form->SMSSend1->busy() && writer.isDone(UINT64_MAX)
                    && !box->canTake();
            },
            kWaitMs);
    }

    // The back-off is over: the test's clock moves to it and the timer fires.
    void passBackoff()
    {
        ASSERT_TRUE(box->retryAt().isValid());
        EXPECT_TRUE(box->retryTimer.isActive());
        clock.time = box->retryAt();
        box->retryDue();
    }

    // The messages the outbox file holds now.
    QList<outbox::StoredSms> stored() const { return outbox::decodeOutbox(fileBytes(outboxPath())).messages; }
    // Replacements of the outbox file done so far.
    int outboxWrites() const
    {
        int count = 0;
        for (const QList<QVariant> &write : *writes)
            count += write.at(1).toString() == outboxPath() ? 1 : 0;
        return count;
    }

    // "phones|text without stamp" of every send request so far.
    QStringList sent() const
    {
        QStringList out;
        for (const auto &request : stub.requests())
            if (const auto message = sentMessage(request.target))
                out << message->withoutStamp();
        return out;
    }

    static QStringList logTexts() { return withoutStamps(logFileLines()); }
    QStringList logSince(qsizetype mark) const { return logTexts().mid(mark); }

    // Changes the window's environment before it is created.
    std::function<void(Environment &)> adjust;
    // Declared before the window: it outlives it, as in the program.
    DurableWriter writer;
    std::unique_ptr<QSignalSpy> writes;
    test::StubGateway stub;
    std::unique_ptr<TForm1> form;
    outbox::Outbox *box = nullptr;
};

} // namespace kvelto::testing
