// The balance: asked for at start and on a double-click, shown and logged.
#include "dispatch_fixture.h"

#include "common/codepage.h"

#include <QFile>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

struct BalanceCase {
    QString answer;
    QString shown;
};

TEST_F(DispatchTest, TheStartAsksForTheBalanceAndShowsAFigure)
{
    const BalanceCase cases[] = {
        {QStringLiteral("123.45"), QStringLiteral("123.45")},
        {QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("12,50 руб."), QStringLiteral("12,50 руб.")},
        {QStringLiteral("1<b>2</b>"), QStringLiteral("1<b>2</b>")}, // shown as text
        {QStringLiteral("ERROR = 3 (wrong login)"), QStringLiteral("?")},
        {QStringLiteral("Ошибка"), QStringLiteral("?")},
        {QStringLiteral("-5.00"), QStringLiteral("?")},
        {QStringLiteral(" 123.45"), QStringLiteral("?")},
    };
    for (const BalanceCase &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        QFile::remove(QStringLiteral("Kvelto.log"));
        const std::size_t before = stub.requestCount();
        openWindow(answer(toCp1251(c.answer).toStdString()));

        EXPECT_EQ(ui()->LabelBalans->text(), c.shown);
        EXPECT_EQ(ui()->LabelBalans->textFormat(), Qt::PlainText);
        const QStringList lines = logTexts();
        const qsizetype start = lines.indexOf(QStringLiteral("Начало соединения с сервером"));
        ASSERT_GE(start, 0);
        EXPECT_EQ(lines.mid(start + 1),
            (QStringList{QStringLiteral("Запрос баланса"), QStringLiteral("SMSMode 1"),
                QStringLiteral("Результат ") + c.answer}));
        const auto requests = stub.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().target, "/sys/balance.php?login=&psw=");
        form.reset();
    }
}

TEST_F(DispatchTest, AFailedBalanceQueryKeepsTheFigureShown)
{
    openWindow(answer("123.45"));
    form->show();
    ui()->EditLogin->setText(QStringLiteral("user1"));
    ui()->EditPassword->setText(QStringLiteral("Secret7"));
    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    const qsizetype mark = logTexts().size();
    const std::size_t before = stub.requestCount();

    QTest::mouseDClick(ui()->LabelBalans, Qt::LeftButton);
    EXPECT_EQ(form->SMSMode, smBalance);
    ASSERT_TRUE(settled());

    EXPECT_EQ(ui()->LabelBalans->text(), QStringLiteral("123.45"));
    EXPECT_EQ(logSince(mark),
        (QStringList{QStringLiteral("Запрос баланса"), QStringLiteral("SMSMode 1"),
            QStringLiteral("Ошибка в режиме 1")}));
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, "/sys/balance.php?login=user1&psw=Secret7");

    // A later query that is answered shows the new figure.
    stub.setReply(answer("99.10"));
    form->LabelBalansDblClick();
    ASSERT_TRUE(settled());
    EXPECT_EQ(ui()->LabelBalans->text(), QStringLiteral("99.10"));
}

TEST_F(DispatchTest, AStartWithTheGatewayDownLogsTheFailedBalanceQuery)
{
    openWindow(replyOfKind(test::StubReply::Kind::Close));
    EXPECT_EQ(ui()->LabelBalans->text(), QStringLiteral("?"));
    EXPECT_EQ(logTexts().last(), QStringLiteral("Ошибка в режиме 1"));
}

} // namespace

TEST_F(DispatchTest, AnAnswerOverSeveralLinesIsLoggedAsOneLine)
{
    const QString forged = QStringLiteral("7.00\r\n15.12.2026  00:00:00 - Снятие с охраны\n");
    openWindow(answer(toCp1251(forged).toStdString()));

    const QStringList file = logFileLines();
    EXPECT_EQ(file.filter(QStringLiteral("Снятие с охраны")).size(), 1);
    EXPECT_TRUE(file.filter(QStringLiteral("Снятие с охраны"))
                    .first()
                    .contains(QStringLiteral(" - Результат 7.00  15.12.2026  00:00:00 - Снятие с охраны ")));
    for (const QString &line : file)
        EXPECT_EQ(line.mid(20, 3), " - ") << line.toStdString();
}
