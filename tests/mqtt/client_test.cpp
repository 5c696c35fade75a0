// The libmosquitto client against Debian's mosquitto: anonymous, with a
// password file, with TLS; a broker killed and started again; a frozen one.
#include "mqtt/mqtt_client.h"
#include "mqtt_probe.h"
#include "support/tcp_states.h"
#include "test_broker.h"
#include "wait_until.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kvelto::mqtt;
using namespace kvelto::test;
using namespace std::chrono_literals;

namespace
{

class ClientTest : public ::testing::Test
{
protected:
    ClientOptions options(int protocolVersion = 4) const
    {
        ClientOptions o;
        o.host = QStringLiteral("127.0.0.1");
        o.port = broker.port();
        o.clientId = QStringLiteral("kvelto-client-test");
        o.protocolVersion = protocolVersion;
        o.keepAlive = 5;
        o.firstRetry = 100ms;
        o.mostRetry = 400ms;
        o.will = {QStringLiteral("t/availability"), "offline", true};
        return o;
    }
    ProbeOptions probeOptions() const
    {
        ProbeOptions p;
        p.port = broker.port();
        return p;
    }
    // Starts the client and waits for the broker to take it.
    void connectClient(MqttClient &client)
    {
        QString reason;
        ASSERT_TRUE(client.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 10000)) << broker.log().toStdString();
    }

    TestBroker broker;
};

} // namespace

TEST_F(ClientTest, AnonymousPublishesRetainedAndHearsItsSubscription)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    for (int version : {4, 5}) {
        MqttClient client(options(version));
        QSignalSpy heard(&client, &MqttClient::messageReceived);
        QSignalSpy granted(&client, &MqttClient::subscribed);
        connectClient(client);
        ASSERT_TRUE(client.publish({QStringLiteral("t/state"), "disarmed", true}));
        ASSERT_TRUE(client.subscribe({QStringLiteral("t/command"), QStringLiteral("t/state")}));
        // The broker's answer: QoS 1 for each, as asked.
        ASSERT_TRUE(waitUntil([&] { return granted.size() == 1; }, 5000)) << version;
        EXPECT_EQ(granted[0][0].value<QList<int>>(), QList<int>({1, 1}));
        // Its own retained state comes back, marked as kept from before.
        ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }, 5000)) << version;
        EXPECT_EQ(heard[0][0].toString(), QStringLiteral("t/state"));
        EXPECT_TRUE(heard[0][2].toBool());
        heard.clear();

        // A subscriber coming later is handed the retained message.
        ASSERT_TRUE(waitForRetained(probeOptions(), QStringLiteral("t/state"), 5000));
        MqttProbe probe;
        ASSERT_TRUE(probe.connect(probeOptions(), {QStringLiteral("t/#")})) << probe.error().toStdString();
        const auto at = probe.waitFor(QStringLiteral("t/state"), "disarmed", 5000);
        ASSERT_TRUE(at) << probe.dump();
        EXPECT_TRUE(probe.messages()[*at].retained);

        ASSERT_TRUE(probe.publish(QStringLiteral("t/command"), "ARM_AWAY"));
        ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }, 5000)) << version;
        EXPECT_EQ(heard[0][0].toString(), QStringLiteral("t/command"));
        EXPECT_EQ(heard[0][1].toByteArray(), QByteArray("ARM_AWAY"));
        EXPECT_FALSE(heard[0][2].toBool()); // published just now

        // Leaving, it says goodbye itself: no will, but its farewell.
        probe.clear();
        client.stop({{QStringLiteral("t/availability"), "offline", true}}, 5000);
        EXPECT_TRUE(probe.waitFor(QStringLiteral("t/availability"), "offline", 5000)) << probe.dump();
        EXPECT_FALSE(client.isConnected());
    }
}

TEST_F(ClientTest, PasswordFileLetsTheRightPasswordInOnly)
{
    ASSERT_TRUE(broker.usePasswordFile(QStringLiteral("kvelto"), QStringLiteral("right-pass")))
        << broker.error().toStdString();
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    for (int version : {4, 5}) {
        ClientOptions wrong = options(version);
        wrong.user = QStringLiteral("kvelto");
        wrong.password = QStringLiteral("wrong-pass");
        MqttClient refused(wrong);
        QSignalSpy failures(&refused, &MqttClient::disconnected);
        QString reason;
        ASSERT_TRUE(refused.start(&reason));
        ASSERT_TRUE(waitUntil([&] { return failures.size() >= 2; }, 10000)); // and it keeps trying
        EXPECT_FALSE(refused.isConnected());
        const QString said = failures[0][0].toString();
        EXPECT_TRUE(said.contains(QStringLiteral("authori"), Qt::CaseInsensitive)) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("pass"))) << said.toStdString();

        ClientOptions right = wrong;
        right.password = QStringLiteral("right-pass");
        MqttClient client(right);
        connectClient(client);
    }
}

// A broker that takes QoS 1 at most: MQTT 5 says so on connecting, MQTT
// 3.1.1 only in its answer to a subscription; a will asked at QoS 2 does not
// keep the client out.
TEST_F(ClientTest, TheBrokersHighestQosIsHeardWhereTheProtocolTellsIt)
{
    broker.limitQosToOne();
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    for (const int version : {4, 5}) {
        ClientOptions o = options(version);
        o.qos = 2;
        MqttClient client(o);
        QSignalSpy up(&client, &MqttClient::connected);
        QSignalSpy granted(&client, &MqttClient::subscribed);
        connectClient(client);
        ASSERT_EQ(up.size(), 1);
        EXPECT_EQ(up[0][0].toInt(), version == 5 ? 1 : 2) << version;
        ASSERT_TRUE(client.subscribe({QStringLiteral("t/command")}));
        ASSERT_TRUE(waitUntil([&] { return granted.size() == 1; }, 5000)) << version;
        EXPECT_EQ(granted[0][0].value<QList<int>>(), QList<int>{1}) << version;
    }
}

TEST_F(ClientTest, TlsWithTheBrokersCaAndAClientCertificate)
{
    ASSERT_TRUE(broker.useTls(true)) << broker.error().toStdString();
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ClientOptions o = options();
    o.caFile = broker.tls().caCert;
    o.certFile = broker.tls().clientCert;
    o.keyFile = broker.tls().clientKey;
    MqttClient client(o);
    connectClient(client);
    ASSERT_TRUE(client.publish({QStringLiteral("t/state"), "armed_away", true}));

    ProbeOptions p = probeOptions();
    p.caFile = broker.tls().caCert;
    p.certFile = broker.tls().clientCert;
    p.keyFile = broker.tls().clientKey;
    MqttProbe probe;
    ASSERT_TRUE(probe.connect(p, {QStringLiteral("t/#")})) << probe.error().toStdString();
    EXPECT_TRUE(probe.waitFor(QStringLiteral("t/state"), "armed_away", 5000)) << probe.dump();
}

TEST_F(ClientTest, TlsRefusesABrokerItsCaDidNotSign)
{
    ASSERT_TRUE(broker.useTls()) << broker.error().toStdString();
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ClientOptions o = options();
    o.caFile = broker.tls().clientCert; // a certificate, but not the authority's
    MqttClient client(o);
    QSignalSpy failures(&client, &MqttClient::disconnected);
    QString reason;
    ASSERT_TRUE(client.start(&reason)) << reason.toStdString();
    ASSERT_TRUE(waitUntil([&] { return failures.size() >= 2; }, 10000));
    EXPECT_FALSE(client.isConnected());
}

TEST_F(ClientTest, UnreadableTlsFilesAreRefusedAtStart)
{
    ClientOptions o = options();
    o.port = 1;
    o.caFile = QStringLiteral("/nonexistent/ca.crt");
    MqttClient client(o);
    QString reason;
    EXPECT_FALSE(client.start(&reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("/nonexistent/ca.crt"))) << reason.toStdString();
}

TEST_F(ClientTest, ReconnectsWhenTheBrokerComesBack)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    MqttClient client(options());
    QSignalSpy connects(&client, &MqttClient::connected);
    QSignalSpy losses(&client, &MqttClient::disconnected);
    connectClient(client);

    broker.kill();
    ASSERT_TRUE(waitUntil([&] { return losses.size() >= 1; }, 10000));
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.publish({QStringLiteral("t/state"), "triggered", true})); // dropped, not queued
    ASSERT_TRUE(waitUntil([&] { return losses.size() >= 3; }, 10000)); // retries meet a closed port

    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return connects.size() == 2; }, 10000)) << broker.log().toStdString();
    EXPECT_TRUE(client.isConnected());
}

TEST_F(ClientTest, AFrozenBrokerHoldsNothingUpAndIsLeftAfterTheKeepAlive)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    MqttClient client(options());
    QSignalSpy losses(&client, &MqttClient::disconnected);
    connectClient(client);

    broker.freeze();
    // Messages go on being handed over; nothing waits for the broker.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(client.publish({QStringLiteral("t/log"), QByteArray(1000, 'x'), false}));
    // Without answers to its pings the client gives the connection up.
    ASSERT_TRUE(waitUntil([&] { return losses.size() >= 1; }, 20000));
    EXPECT_FALSE(client.isConnected());

    broker.thaw();
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 20000)) << broker.log().toStdString();
}

TEST_F(ClientTest, StopReturnsWhileConnectingToAFrozenBroker)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    broker.freeze();
    MqttClient client(options());
    QString reason;
    ASSERT_TRUE(client.start(&reason));
    // The kernel takes the connection for the stopped broker, which never
    // answers it: the client waits for its answer.
    ASSERT_TRUE(waitUntil([&] { return tcpStatesTo(broker.port()).contains(TcpState::Established); }, 10000));
    EXPECT_FALSE(client.isConnected());
    client.stop({{QStringLiteral("t/availability"), "offline", true}}, 3000);
    broker.thaw();
}
