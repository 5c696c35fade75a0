// Request building without the network: message encoding, URL parts, defaults.
#include "smssend/gateway_config.h"
#include "smssend/smssend.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using kvelto::TSMSSend;
using kvelto::TSMSSendThread;

TEST(EncodeText, EncodesEachCp1251Byte)
{
    const struct {
        QString text;
        QByteArray encoded;
    } cases[] = {
        {QString(), QByteArray()},
        {u"%"_qs, "%25"},
        {u"AZaz09_"_qs, "AZaz09_"},
        {u"Signal_2 ok"_qs, "Signal_2+ok"},
        {u"  "_qs, "++"},
        {u"a-b.c~d"_qs, "a%2Db%2Ec%7Ed"},
        {u"12:30"_qs, "12%3A30"},
        {u"&=?/+#"_qs, "%26%3D%3F%2F%2B%23"},
        {u"Вход 1"_qs, "%C2%F5%EE%E4+1"},
        {u"ёЁяЯ"_qs, "%B8%A8%FF%DF"},
        {u"\t\r\n"_qs, "%09%0D%0A"},
        {u"№"_qs, "%B9"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kvelto::EncodeText(c.text), c.encoded) << c.text.toStdString();
        EXPECT_EQ(TSMSSend::EncodeText(c.text), c.encoded) << c.text.toStdString();
    }
}

TEST(SplitURL, SeparatesHostAndTarget)
{
    const struct {
        QByteArray url, scheme, host, target;
    } cases[] = {
        {"http://gw.example/sys/send.php?login=a&psw=b", "http", "gw.example", "/sys/send.php?login=a&psw=b"},
        {"HTTP://gw.example:8080/x", "http", "gw.example:8080", "/x"},
        {"https://gw.example/sys/balance.php?login=a", "https", "gw.example", "/sys/balance.php?login=a"},
        {"gw.example/x?u=http://y", "http", "gw.example", "/x?u=http://y"},
        {"http://gw.example", "http", "gw.example", "/"},
        {"http:///x", "http", "", "/x"},
        {"", "http", "", "/"},
    };
    for (const auto &c : cases) {
        const kvelto::TSplitURL parts = TSMSSendThread::SplitURL(c.url);
        EXPECT_EQ(parts.scheme, c.scheme) << c.url.constData();
        EXPECT_EQ(parts.host, c.host) << c.url.constData();
        EXPECT_EQ(parts.target, c.target) << c.url.constData();
    }
}

TEST(TSMSSend, StartsWithTheDesignValues)
{
    QObject owner;
    auto *sms = new TSMSSend(&owner);
    EXPECT_EQ(sms->parent(), &owner);
    EXPECT_EQ(sms->SMSUser, QString());
    EXPECT_EQ(sms->SMSPassword, QString());
    EXPECT_EQ(sms->SMSSender, QString::fromUtf8(kvelto::DefaultSender));
    EXPECT_EQ(sms->SMSCost, QChar(u'0'));
    EXPECT_FALSE(sms->SMSLog);
    EXPECT_EQ(sms->gatewayHost(), QString::fromUtf8(kvelto::GatewayHost));
    EXPECT_EQ(sms->connectTimeoutMs(), 10000);
    EXPECT_EQ(sms->exchangeTimeoutMs(), 30000);
    EXPECT_FALSE(sms->busy());
}

TEST(TSMSSend, TimeoutsStayFiniteAndWithinTheirLimits)
{
    const struct {
        int asked, connect, exchange;
    } cases[] = {{500, 500, 500}, {0, 1, 1}, {-5, 1, 1}, {10000, 10000, 10000}, {20000, 20000, 20000},
        {90000, 60000, 90000}, {600000, 60000, 300000}};
    TSMSSend sms;
    for (const auto &c : cases) {
        sms.setConnectTimeoutMs(c.asked);
        sms.setExchangeTimeoutMs(c.asked);
        EXPECT_EQ(sms.connectTimeoutMs(), c.connect) << c.asked;
        EXPECT_EQ(sms.exchangeTimeoutMs(), c.exchange) << c.asked;
    }
}

TEST(TSMSSend, BuildsTheSendAndBalanceUrls)
{
    TSMSSend sms;
    sms.setGatewayHost(u"gw.example:81"_qs);
    sms.SMSUser = u"ivan"_qs;
    sms.SMSPassword = u"p4ss"_qs;
    sms.SMSSender = u"Home"_qs;
    sms.SMSCost = u'1';
    const QByteArray head = QByteArray(kvelto::GatewayScheme) + "://gw.example:81/sys/";

    const struct {
        QString phone, text;
        QByteArray url;
    } cases[] = {
        {u"9123456789"_qs, u"Вход 1"_qs,
            "send.php?login=ivan&psw=p4ss&cost=1&sender=Home&phones=79123456789&mes=%C2%F5%EE%E4+1"},
        {QString(), QString(), "send.php?login=ivan&psw=p4ss&cost=1&sender=Home&phones=7&mes="},
        {u"0"_qs, u"%"_qs, "send.php?login=ivan&psw=p4ss&cost=1&sender=Home&phones=70&mes=%25"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sms.SendURL(c.phone, c.text), head + c.url);
    EXPECT_EQ(sms.BalanceURL(), head + "balance.php?login=ivan&psw=p4ss");

    // Login, password and sender as query values: what the query parser
    // would take as its own is escaped, code page 1251 bytes included.
    sms.SMSUser = u"a&b"_qs;
    sms.SMSPassword = QString();
    sms.SMSSender = u"Дом"_qs;
    EXPECT_EQ(sms.SendURL(u"1"_qs, u"x"_qs),
        head + "send.php?login=a%26b&psw=&cost=1&sender=%C4%EE%EC&phones=71&mes=x");
    EXPECT_EQ(sms.BalanceURL(), head + "balance.php?login=a%26b&psw=");

    // A character without a byte in code page 1251 cannot go out as typed:
    // no URL at all rather than one with a stand-in.
    const struct {
        QString login, password, sender;
    } unsendable[] = {
        {u"user"_qs, u"pw\u4E2D"_qs, u"Home"_qs},
        {u"us\u2713r"_qs, u"pw"_qs, u"Home"_qs},
        {u"user"_qs, u"pw"_qs, u"H\u00F6me"_qs},
    };
    for (const auto &c : unsendable) {
        sms.SMSUser = c.login;
        sms.SMSPassword = c.password;
        sms.SMSSender = c.sender;
        EXPECT_TRUE(sms.SendURL(u"9123456789"_qs, u"x"_qs).isEmpty()) << qPrintable(c.login + c.password);
        if (c.sender == u"Home"_qs) {
            EXPECT_TRUE(sms.BalanceURL().isEmpty());
        }
    }
}

TEST(QueryValue, EscapesWhatTheQuerySyntaxWouldTakeAndNothingElse)
{
    const struct {
        QString text;
        QByteArray value;
    } cases[] = {
        {u"user"_qs, "user"},
        {u"us#r"_qs, "us%23r"},
        {u"pa ss"_qs, "pa%20ss"},
        {u"a&b%41+c"_qs, "a%26b%2541%2Bc"},
        {u"u?x=1"_qs, "u%3Fx=1"},
        {u"<\"\\^`{|}>"_qs, "%3C%22%5C%5E%60%7B%7C%7D%3E"},
        {u"tab\there\x7F"_qs, "tab%09here%7F"},
        {QString(QChar(0)) + u"z"_qs, "%00z"},
        {u"пароль"_qs, "%EF%E0%F0%EE%EB%FC"},
        {u"\u20AC"_qs, "%88"}, // the euro sign is one byte of the code page
        // Everything else that is printable goes as it stands.
        {u"!$'()*,-./:;=@[]_~09AZaz"_qs, "!$'()*,-./:;=@[]_~09AZaz"},
        {QString(), ""},
    };
    for (const auto &c : cases) {
        const auto value = kvelto::QueryValue(c.text);
        ASSERT_TRUE(value.has_value()) << qPrintable(c.text);
        EXPECT_EQ(*value, c.value) << qPrintable(c.text);
    }
    EXPECT_FALSE(kvelto::QueryValue(u"\u4E2D"_qs).has_value());
}

TEST(MaskPassword, HidesThePasswordAsTypedAndAsSent)
{
    const struct {
        const char *what;
        QString password;
        QByteArray answer;
        bool cut;
        QByteArray masked;
    } cases[] = {
        {"as typed", u"Secret7"_qs, "bad login user1/Secret7, try again", false,
            "bad login user1/*****, try again"},
        {"every time", u"pw"_qs, "pw pw", false, "***** *****"},
        {"as sent", u"a&b c"_qs, "Not Found: /sys/balance.php?login=u&psw=a%26b%20c", false,
            "Not Found: /sys/balance.php?login=u&psw=*****"},
        {"escapes in lower case", u"a&b c"_qs, "psw=a%26b%20c or a%26b%20c", false, "psw=***** or *****"},
        {"Cyrillic, as sent", u"пароль"_qs, "psw=%ef%e0%f0%ee%eb%fc&x", false, "psw=*****&x"},
        {"Cyrillic, as typed", u"пароль"_qs, "\xEF\xE0\xF0\xEE\xEB\xFC!", false, "*****!"},
        {"other words stay", u"Secret7"_qs, "secret7 Secret", false, "secret7 Secret"},
        {"no password, nothing to hide", QString(), "OK 1", false, "OK 1"},
        {"cut inside the password", u"Secret7"_qs, "psw=Secr", true, "psw="},
        {"cut inside the sent form", u"a&b"_qs, "psw=a%2", true, "psw="},
        {"cut elsewhere", u"Secret7"_qs, "psw=*****&mes=x", true, "psw=*****&mes=x"},
        // A gateway that answers in UTF-8, quoting the request as it decoded it.
        {"Cyrillic, in UTF-8", u"ключ"_qs, "psw=\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87&cost=1", false,
            "psw=*****&cost=1"},
        {"Cyrillic, in UTF-8 escaped", u"s ключ"_qs, "psw=s+%d0%ba%d0%bb%d1%8e%d1%87 wrong", false,
            "psw=***** wrong"},
        // The same digits in a number or a word are not the password coming back.
        {"digits of a balance", u"5"_qs, "150.50", false, "150.50"},
        {"a balance that begins with them", u"5"_qs, "5.00 rub", false, "5.00 rub"},
        {"letters of a word", u"abc"_qs, "xabcx abc", false, "xabcx *****"},
        {"digits on their own", u"150"_qs, "psw=150&x=150.5", false, "psw=*****&x=150.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kvelto::MaskPassword(c.answer, c.password, c.cut), c.masked) << c.what;
}

TEST(TSMSSend, TwoDigitsPadsBelowTen)
{
    const struct {
        quint16 n;
        QString text;
    } cases[]
        = {{0, u"00"_qs}, {5, u"05"_qs}, {9, u"09"_qs}, {10, u"10"_qs}, {59, u"59"_qs}, {2026, u"2026"_qs}};
    for (const auto &c : cases)
        EXPECT_EQ(TSMSSend::TwoDigits(c.n), c.text);
}
