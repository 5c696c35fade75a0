// What one installation costs its broker, and what one broker serves: the
// built program on a virtual port with Debian's mosquitto and with RabbitMQ's
// MQTT plugin, a subscriber counting every message and byte the program
// publishes (topic and payload) while it stands idle (disarmed), armed, and
// in an alarm with the siren sounding, each over a window of real seconds,
// told per hour; then how many messages a second the same broker hands one
// subscriber here when several clients publish at QoS 1 as fast as they can,
// and the two multiplied out. Not a test: figures for the README.
//   build/tests/mqtt/mqtt_traffic_bench [--seconds N] [--broker mosquitto|rabbitmq]
//                                       [--lamps off]
// --lamps off   Kvelto.conf's [mqtt] lamps = false: the lamps' flashes untold
#include "bench_program.h"
#include "mqtt_probe.h"
#include "test_broker.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

using namespace kvelto::test;
using Clock = std::chrono::steady_clock;

namespace
{

struct Window {
    const char *state = "";
    double seconds = 0;
    size_t messages = 0;
    size_t bytes = 0;
    std::map<QString, size_t> byTopic;

    double perHour(size_t n) const { return seconds > 0 ? double(n) * 3600.0 / seconds : 0; }
};

// What the probe has seen from `from` on, of the program (not the commands).
Window countFrom(const MqttProbe &probe, size_t from, const char *state, double seconds)
{
    Window w;
    w.state = state;
    w.seconds = seconds;
    const std::vector<ProbeMessage> seen = probe.messages();
    for (size_t i = from; i < seen.size(); ++i) {
        if (seen[i].topic.endsWith(QStringLiteral("/command")))
            continue;
        ++w.messages;
        w.bytes += size_t(seen[i].topic.toUtf8().size() + seen[i].payload.size());
        ++w.byTopic[seen[i].topic];
    }
    return w;
}

class Installation
{
public:
    Installation(TestBroker &broker, bool lamps)
        : broker_(broker)
        , lamps_(lamps)
    {
    }
    QString start()
    {
        // A gateway that answers, as an installation's does: no retries in the log.
        if (!gateway_.start())
            return QString::fromStdString(gateway_.error());
        gateway_.setReply({StubReply::Kind::Answer, 200, "100.00", {}});
        ProbeOptions options;
        options.port = broker_.port();
        if (!probe_.connect(options, {QStringLiteral("kvelto/#"), QStringLiteral("homeassistant/#")}))
            return QStringLiteral("the subscriber cannot connect: ") + probe_.error();
        // A siren of 60 s, sounding through the alarm's window.
        const QString conf = QStringLiteral("[mqtt]\nhost = 127.0.0.1\nport = %1\ncode = 2468\nlamps = %2\n")
                                 .arg(broker_.port())
                                 .arg(lamps_ ? QStringLiteral("true") : QStringLiteral("false"));
        if (const QString error = program_.start(conf.toUtf8(), "60", gateway_.port()); !error.isEmpty())
            return error;
        if (!probe_.waitFor(QStringLiteral("kvelto/availability"), "online", 60000))
            return QStringLiteral("the program does not come online");
        connectPublication_ = probe_.count();
        // The inputs come with the first tick after.
        if (!probe_.waitFor(QStringLiteral("kvelto/input/8/latched"), "off", 10000))
            return QStringLiteral("the program does not tell its inputs");
        return {};
    }

    MqttProbe &probe() { return probe_; }
    // Messages up to "online", the first after connecting.
    size_t connectPublication() const { return connectPublication_; }

    bool command(const QByteArray &payload, const QByteArray &state)
    {
        const size_t from = probe_.count();
        return probe_.publish(QStringLiteral("kvelto/command"), payload)
            && probe_.waitFor(QStringLiteral("kvelto/state"), state, 10000, from).has_value();
    }

    bool openFireLoop()
    {
        const size_t from = probe_.count();
        program_.setInputs(BenchFireOpen);
        return probe_.waitFor(QStringLiteral("kvelto/state"), "triggered", 10000, from).has_value();
    }

    // After the messages of the change itself (its log lines, the messages
    // handed to the gateway, the balance): the state as it stands.
    Window measure(const char *state, int seconds)
    {
        QTest::qWait(3000);
        const size_t from = probe_.count();
        const Clock::time_point begun = Clock::now();
        QTest::qWait(seconds * 1000);
        probe_.flush(10000);
        const double taken = std::chrono::duration<double>(Clock::now() - begun).count();
        return countFrom(probe_, from, state, taken);
    }

private:
    TestBroker &broker_;
    const bool lamps_;
    StubGateway gateway_;
    BenchProgram program_;
    MqttProbe probe_;
    size_t connectPublication_ = 0;
};

// Messages a second the broker hands one subscriber while four clients
// publish 100-byte messages at QoS 1 as fast as they may: mosquitto's own
// clients, whose C is no bottleneck, publishing 50000 each and
// mosquitto_sub counting all of them.
double brokerRate(TestBroker &broker, const QString &folder)
{
    constexpr int Publishers = 4;
    constexpr int Each = 50000;
    QFile lines(folder + QStringLiteral("/flood.txt"));
    if (!lines.open(QIODevice::WriteOnly))
        return -1;
    const QByteArray line = QByteArray(100, 'x') + '\n';
    for (int i = 0; i < Each; ++i)
        lines.write(line);
    lines.close();
    const QString port = QString::number(broker.port());
    QProcess subscriber;
    subscriber.setStandardOutputFile(QProcess::nullDevice());
    subscriber.start(QStringLiteral("mosquitto_sub"),
        {"-h", "127.0.0.1", "-p", port, "-q", "1", "-t", "flood/#", "-C",
            QString::number(Publishers * Each)});
    if (!subscriber.waitForStarted(10000))
        return -1;
    QTest::qWait(1000); // its subscription in place
    std::vector<std::unique_ptr<QProcess>> publishers;
    const Clock::time_point begun = Clock::now();
    for (int i = 0; i < Publishers; ++i) {
        publishers.push_back(std::make_unique<QProcess>());
        publishers.back()->setStandardInputFile(lines.fileName());
        publishers.back()->start(QStringLiteral("mosquitto_pub"),
            {"-h", "127.0.0.1", "-p", port, "-q", "1", "-t", QStringLiteral("flood/%1").arg(i), "-l"});
    }
    const bool all = subscriber.waitForFinished(300000);
    const double taken = std::chrono::duration<double>(Clock::now() - begun).count();
    for (auto &publisher : publishers)
        publisher->waitForFinished(10000);
    return all ? double(Publishers * Each) / taken : -1;
}

void print(const Window &w)
{
    std::printf("  %-22s %6zu messages in %5.1f s = %8.0f messages/h, %9.0f bytes/h\n", w.state, w.messages,
        w.seconds, w.perHour(w.messages), w.perHour(w.bytes));
    std::vector<std::pair<size_t, QString>> topics;
    for (const auto &[topic, n] : w.byTopic)
        topics.emplace_back(n, topic);
    std::sort(topics.rbegin(), topics.rend());
    for (size_t i = 0; i < topics.size() && i < 4; ++i)
        std::printf(
            "      %-28s %8.0f/h\n", topics[i].second.toUtf8().constData(), w.perHour(topics[i].first));
}

int run(TestBroker::Kind kind, int seconds, bool lamps)
{
    TestBroker broker(kind);
    // A subscriber that falls behind keeps every message, as a fleet's broker
    // would be set up; mosquitto drops QoS 1 beyond 1000 by default.
    broker.unlimitedQueues();
    if (!broker.start()) {
        std::fprintf(stderr, "%s\n", broker.error().toUtf8().constData());
        return 1;
    }
    std::printf("%s%s\n", broker.name().toUtf8().constData(), lamps ? "" : ", [mqtt] lamps = false");
    Installation one(broker, lamps);
    if (const QString error = one.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    const Window connecting = countFrom(one.probe(), 0, "on (re)connecting", 0);
    std::printf("  %-22s %6zu messages, %zu bytes (%zu to online, the inputs at the first tick after),"
                " once per (re)connect and Home Assistant birth\n",
        connecting.state, connecting.messages, connecting.bytes, one.connectPublication());
    std::vector<Window> windows;
    windows.push_back(one.measure("idle (disarmed)", seconds));
    if (!one.command(R"({"action":"ARM_AWAY","code":"2468"})", "armed_away")) {
        std::fprintf(stderr, "the program does not arm\n");
        return 1;
    }
    windows.push_back(one.measure("armed", seconds));
    if (!one.openFireLoop()) {
        std::fprintf(stderr, "the program raises no alarm\n");
        return 1;
    }
    windows.push_back(one.measure("alarm, siren sounding", std::min(seconds, 50)));
    for (const Window &w : windows)
        print(w);

    const double rate = brokerRate(broker, broker.folder());
    std::printf("  broker: %.0f messages/s to one subscriber from 4 clients at QoS 1 (this machine)\n", rate);
    if (rate > 0)
        for (const Window &w : windows) {
            if (w.messages == 0)
                std::printf(
                    "  installations at half that rate, all %-22s no limit of their messages\n", w.state);
            else
                std::printf("  installations at half that rate, all %-22s %9.0f\n", w.state,
                    rate / 2 * 3600 / w.perHour(w.messages));
        }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 30;
    QString only;
    bool lamps = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(5, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--broker") == 0)
            only = QString::fromLatin1(argv[i + 1]);
        else if (std::strcmp(argv[i], "--lamps") == 0)
            lamps = std::strcmp(argv[i + 1], "off") != 0;
    }
    int failures = 0;
    if (only.isEmpty() || only == QStringLiteral("mosquitto"))
        failures += run(TestBroker::Kind::Mosquitto, seconds, lamps);
    if (only.isEmpty() || only == QStringLiteral("rabbitmq"))
        failures += run(TestBroker::Kind::RabbitMq, seconds, lamps);
    return failures == 0 ? 0 : 1;
}
