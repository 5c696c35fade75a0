// The gateway account as the gateway reads it: whatever characters the login
// and the password hold, its query parser gets back exactly what was typed.
#include "dispatch_fixture.h"

#include "common/codepage.h"

#include <QFile>

#include <map>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

// The request's path and its query as a gateway's parser reads it: pairs
// split at '&' and the first '=', '+' a space, %XX a byte.
struct Query {
    std::string path;
    std::map<QByteArray, QByteArray> values;
    std::vector<QByteArray> keys; // in order
};

Query parse(const std::string &target)
{
    Query q;
    const auto mark = target.find('?');
    q.path = target.substr(0, mark);
    const QByteArray query
        = mark == std::string::npos ? QByteArray() : QByteArray::fromStdString(target.substr(mark + 1));
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        value.replace('+', ' ');
        const QByteArray key = pair.left(eq < 0 ? pair.size() : eq);
        q.keys.push_back(key);
        q.values[key] = QByteArray::fromPercentEncoding(value);
    }
    return q;
}

struct Account {
    const char *name;
    QString login;
    QString password;
};

const Account Accounts[] = {
    {"HashInBoth", QStringLiteral("us#r"), QStringLiteral("p#w")},
    {"SpaceInThePassword", QStringLiteral("user"), QStringLiteral("pa ss")},
    {"QuerySyntax", QStringLiteral("u?x"), QStringLiteral("a&b%41+c")},
    {"CyrillicPassword", QStringLiteral("user"), QStringLiteral("пароль")},
    {"EveryOtherPrintable", QStringLiteral("!$'()*,-./:;=@[]"), QStringLiteral("<\"\\^`{|}>_~")},
    {"Plain", QStringLiteral("user"), QStringLiteral("pw")},
};

} // namespace

TEST_F(DispatchTest, TheGatewayReadsBackTheLoginAndPasswordAsTyped)
{
    openWindow();
    const QString text = ui()->EditTestText->text();
    for (const Account &account : Accounts) {
        SCOPED_TRACE(account.name);
        ui()->EditLogin->setText(account.login);
        ui()->EditPassword->setText(account.password);
        const std::size_t before = stub.requestCount();
        form->BitBtn1Click();
        ASSERT_TRUE(settled());
        form->LabelBalansDblClick();
        ASSERT_TRUE(settled());
        const auto requests = stub.requests();
        ASSERT_EQ(requests.size(), before + 2);

        const Query send = parse(requests[before].target);
        EXPECT_EQ(send.path, "/sys/send.php");
        EXPECT_EQ(send.keys, (std::vector<QByteArray>{"login", "psw", "cost", "sender", "phones", "mes"}));
        EXPECT_EQ(send.values.at("login"), toCp1251(account.login));
        EXPECT_EQ(send.values.at("psw"), toCp1251(account.password));
        EXPECT_EQ(send.values.at("cost"), "1");
        EXPECT_EQ(send.values.at("sender"), QByteArray(DefaultSender));
        EXPECT_EQ(send.values.at("phones"), "79991234567");
        EXPECT_EQ(send.values.at("mes"), toCp1251(text));

        const Query balance = parse(requests[before + 1].target);
        EXPECT_EQ(balance.path, "/sys/balance.php");
        EXPECT_EQ(balance.keys, (std::vector<QByteArray>{"login", "psw"}));
        EXPECT_EQ(balance.values.at("login"), toCp1251(account.login));
        EXPECT_EQ(balance.values.at("psw"), toCp1251(account.password));
    }
    // An account that worked before goes out byte for byte as before.
    EXPECT_EQ(stub.requests().back().target, "/sys/balance.php?login=user&psw=pw");
    EXPECT_EQ(
        stub.requests().at(stub.requestCount() - 2).target, sendTarget("user", "pw", "79991234567", text));
}

TEST_F(DispatchTest, AnAccountThatCannotGoOutAsTypedFailsInsteadOfGoingOutChanged)
{
    openWindow();
    ui()->EditLogin->setText(QStringLiteral("user"));
    ui()->EditPassword->setText(QStringLiteral("pw\u4E2D")); // no byte in code page 1251
    const std::size_t before = stub.requestCount();
    const qsizetype mark = logTexts().size();
    form->BitBtn1Click();
    ASSERT_TRUE(settled());
    form->LabelBalansDblClick();
    ASSERT_TRUE(settled());
    EXPECT_EQ(stub.requestCount(), before);
    EXPECT_EQ(logSince(mark),
        (QStringList{QStringLiteral("9991234567  ") + ui()->EditTestText->text(),
            QStringLiteral("Ошибка в режиме 3"), QStringLiteral("Запрос баланса"),
            QStringLiteral("SMSMode 1"), QStringLiteral("Ошибка в режиме 1")}));
}

TEST_F(DispatchTest, TextsOfTheSettingsFileEndAtTheirFirstZeroByte)
{
    // Length bytes larger than what was written, over zeros: as a file
    // written by hand or damaged may hold them.
    QByteArray ini(224, '\0');
    ini[18] = char(200); // login
    ini[35] = char(200); // password
    ini[118] = char(13); // test telephone
    ini.replace(119, 5, "(912)");
    ini[132] = char(13); // telephone 1, all zeros
    QFile file(QStringLiteral("Kvelto.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(ini) == 224);
    file.close();
    ASSERT_TRUE(QFile::setPermissions(file.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    openWindow();
    EXPECT_EQ(ui()->EditLogin->text(), QString());
    EXPECT_EQ(ui()->EditPassword->text(), QString());
    EXPECT_EQ(ui()->MaskEditTestPhone->maskedText(), QStringLiteral("(912)   -    "));
    EXPECT_EQ(ui()->MaskEditPhone1->maskedText(), QStringLiteral("(   )   -    "));
    EXPECT_EQ(stub.requests().back().target, "/sys/balance.php?login=&psw=");

    // The boxes take typing again.
    form->show();
    ui()->EditLogin->setFocus();
    QTest::keyClicks(ui()->EditLogin, "user1");
    EXPECT_EQ(ui()->EditLogin->text(), QStringLiteral("user1"));
    QTest::keyClicks(ui()->EditPassword, "pw");
    form->LabelBalansDblClick();
    ASSERT_TRUE(settled());
    EXPECT_EQ(stub.requests().back().target, "/sys/balance.php?login=user1&psw=pw");
}
