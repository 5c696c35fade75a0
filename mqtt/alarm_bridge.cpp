#include "mqtt/alarm_bridge.h"

namespace kvelto::mqtt
{

namespace
{

using access::CodeGuard;

// What the attributes message holds.
bool sameAttributes(const AlarmSnapshot &a, const AlarmSnapshot &b)
{
    return a.stateWords == b.stateWords && a.lastAlarmInputs == b.lastAlarmInputs && a.siren == b.siren
        && a.countdown == b.countdown && a.balance == b.balance;
}

QString verdictWords(CodeGuard::Verdict verdict)
{
    switch (verdict) {
    case CodeGuard::Verdict::WrongCode: return QStringLiteral("неверный код");
    case CodeGuard::Verdict::MissingCode: return QStringLiteral("нет кода");
    case CodeGuard::Verdict::NoCodeSet: return QStringLiteral("код в Kvelto.conf не задан");
    case CodeGuard::Verdict::Locked:
        return QStringLiteral("после пяти неверных кодов подряд команды не принимаются минуту");
    case CodeGuard::Verdict::Accepted: break;
    }
    return {};
}

// The users' codes and MQTT's own, which may be one of theirs.
access::CodeBook commandCodes(const access::CodeBook &users, const QString &mqttCode)
{
    access::CodeBook codes = users;
    if (!mqttCode.isEmpty() && !codes.holder(mqttCode.toUtf8()))
        codes.add(QString(), mqttCode.toUtf8());
    return codes;
}

} // namespace

AlarmBridge::AlarmBridge(MqttSettings settings, AlarmSnapshot initial, access::CodeGuard &guard,
    const access::CodeBook &users, QObject *parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , topics_(settings_.topicPrefix)
    , snapshot_(std::move(initial))
    , guard_(guard)
    , codes_(commandCodes(users, settings_.code))
{
    identity_.discoveryPrefix = settings_.discoveryPrefix;
    identity_.nodeId = nodeIdFor(settings_.topicPrefix);
    identity_.version = QStringLiteral(KVELTO_VERSION);
    identity_.supportUrl = QStringLiteral(KVELTO_SUPPORT_URL);

    options_.host = settings_.host;
    options_.port = settings_.port;
    options_.user = settings_.user;
    options_.password = settings_.password;
    options_.caFile = settings_.caFile;
    options_.certFile = settings_.certFile;
    options_.keyFile = settings_.keyFile;
    options_.clientId = settings_.clientId;
    options_.keepAlive = settings_.keepAlive;
    options_.protocolVersion = settings_.protocolVersion;
    options_.qos = settings_.qos;
    options_.will = {topics_.availability(), Offline, true};
}

AlarmBridge::~AlarmBridge()
{
    if (client_)
        client_->stop({{topics_.availability(), Offline, true}}, 2000);
}

void AlarmBridge::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds most)
{
    options_.firstRetry = first;
    options_.mostRetry = most;
}

bool AlarmBridge::start()
{
    QStringList problems = problemsOf(settings_);
    client_ = std::make_unique<MqttClient>(options_);
    QString reason;
    if (problems.isEmpty() && !client_->start(&reason))
        problems << QStringLiteral("MQTT: ") + reason;
    if (!problems.isEmpty()) {
        client_.reset();
        for (const QString &problem : problems)
            emit logLine(problem);
        emit logLine(QStringLiteral("MQTT: обмен с брокером %1 выключен").arg(brokerName()));
        return false;
    }
    connect(client_.get(), &MqttClient::connected, this, &AlarmBridge::connected);
    connect(client_.get(), &MqttClient::subscribed, this, &AlarmBridge::subscribed);
    connect(client_.get(), &MqttClient::disconnected, this, &AlarmBridge::disconnected);
    connect(client_.get(), &MqttClient::messageReceived, this, &AlarmBridge::messageReceived);
    connect(client_.get(), &MqttClient::messageTooLarge, this, &AlarmBridge::messageTooLarge);
    return true;
}

bool AlarmBridge::isConnected() const
{
    return client_ && client_->isConnected();
}

QString AlarmBridge::brokerName() const
{
    return settings_.host + u':' + QString::number(settings_.port);
}

PanelOffer AlarmBridge::panelOffer() const
{
    PanelOffer offer;
    if (!codes_.isEmpty())
        offer.access = CommandAccess::RemoteCode;
    else if (settings_.allowWithoutCode)
        offer.access = CommandAccess::WithoutCode;
    offer.textCode = codes_.hasTextCode();
    offer.armHome = armHomeOffered_;
    offer.trigger = settings_.allowTrigger;
    return offer;
}

void AlarmBridge::publish(const Message &message)
{
    // Until the subscription is taken, nothing goes out: everything follows
    // then, as it is by that time.
    if (!client_ || subscribing_)
        return;
    if (!settings_.lamps && isLampTopic(message.topic))
        return;
    client_->publish(message);
}

bool AlarmBridge::isLampTopic(const QString &topic) const
{
    return topic == topics_.redLamp() || topic == topics_.greenLamp();
}

void AlarmBridge::publishAttributes()
{
    publish(attributesMessage(topics_, snapshot_));
}

void AlarmBridge::connected(int maximumQos)
{
    if (maximumQos < client_->qos())
        lowerQos(maximumQos);
    QStringList topics{topics_.command()};
    if (!settings_.haStatusTopic.isEmpty())
        topics << settings_.haStatusTopic;
    subscribing_ = true;
    if (!client_->subscribe(topics))
        subscribed({});
}

void AlarmBridge::subscribed(const QList<int> &granted)
{
    if (!subscribing_ || !client_->isConnected())
        return;
    subscribing_ = false;
    everConnected_ = true;
    outageLogged_ = false;
    if (!granted.isEmpty() && granted.first() < client_->qos())
        lowerQos(granted.first());
    if (granted.isEmpty() || granted.first() >= 0x80)
        emit logLine(
            QStringLiteral("MQTT: брокер %1 не принял подписку на %2: команды из MQTT не принимаются")
                .arg(brokerName(), topics_.command()));
    publishAll();
    emit logLine(QStringLiteral("MQTT: соединение с брокером %1 установлено").arg(brokerName()));
    emit connectionChanged(true);
}

void AlarmBridge::lowerQos(int taken)
{
    // A QoS 2 message to a broker that answers it as QoS 1 ends the
    // connection: the next one would end the same way.
    client_->setQos(taken);
    if (qosLowered_)
        return;
    qosLowered_ = true;
    emit logLine(
        QStringLiteral("MQTT: брокер %1 принимает QoS не выше %2 (mqtt/qos = %3): используется QoS %2")
            .arg(brokerName())
            .arg(taken)
            .arg(settings_.qos));
}

void AlarmBridge::publishAll()
{
    for (const Message &message : discoveryMessages(identity_, topics_, panelOffer(), snapshot_.modes))
        publish(message);
    // Lamps not told: what a broker kept of them would stand for ever.
    if (!settings_.lamps)
        for (const QString &lamp : {topics_.redLamp(), topics_.greenLamp()})
            client_->publish({lamp, {}, true});
    for (const Message &message : stateMessages(topics_, snapshot_))
        publish(message);
}

void AlarmBridge::disconnected(const QString &reason)
{
    subscribing_ = false;
    emit connectionChanged(false);
    if (everConnected_) {
        everConnected_ = false;
        outageLogged_ = true;
        emit logLine(QStringLiteral("MQTT: соединение с брокером %1 потеряно: %2").arg(brokerName(), reason));
    } else if (!outageLogged_) {
        // Retries go on quietly until one succeeds.
        outageLogged_ = true;
        emit logLine(QStringLiteral("MQTT: нет соединения с брокером %1: %2").arg(brokerName(), reason));
    }
}

void AlarmBridge::messageReceived(const QString &topic, const QByteArray &payload, bool retained)
{
    if (topic == topics_.command()) {
        runCommand(payload);
    } else if (topic == settings_.haStatusTopic && payload == Online && !retained && everConnected_) {
        // Home Assistant has (re)started and asks its devices to tell all
        // again; a birth the broker kept from before asks nothing new.
        publishAll();
    }
}

void AlarmBridge::messageTooLarge(const QString &topic, qsizetype size, const QByteArray &head)
{
    if (topic != topics_.command() && topic != settings_.haStatusTopic)
        return;
    // The word it begins with at most, and never a code; it goes on after.
    QString shown = shownCommand(parseRemoteCommand(head));
    if (!shown.endsWith(u'…') && !shown.endsWith(u'}'))
        shown += u'…';
    emit logLine(QStringLiteral("MQTT: слишком большое сообщение в %1 пропущено: %2 байт (не больше %3), "
                                "начало \"%4\"")
                     .arg(topic)
                     .arg(size)
                     .arg(MostIncomingPayload)
                     .arg(shown));
}

QString AlarmBridge::shownCommand(const RemoteCommand &command) const
{
    // A code of letters could pass for the command's word, a user's as
    // well as MQTT's own.
    return codes_.writtenIn(command.shown.toUtf8()) ? QStringLiteral("…") : command.shown;
}

void AlarmBridge::runCommand(const QByteArray &payload)
{
    RemoteCommand command = parseRemoteCommand(payload);
    command.shown = shownCommand(command);
    const QString source = QStringLiteral("MQTT ") + topics_.command();
    if (command.action == RemoteCommand::Action::Unknown) {
        emit logLine(QStringLiteral("Неизвестная команда \"%1\" из %2 пропущена").arg(command.shown, source));
        return;
    }
    if (command.action == RemoteCommand::Action::Trigger && !settings_.allowTrigger) {
        emit logLine(
            QStringLiteral("Команда %1 из %2 отклонена: тревога извне не разрешена (mqtt/allow_trigger в "
                           "Kvelto.conf)")
                .arg(command.shown, source));
        return;
    }
    if (command.action == RemoteCommand::Action::ArmHome && !armHomeOffered_) {
        emit logLine(
            QStringLiteral("Команда %1 из %2 отклонена: режим охраны \"дома\" не задан ([arm_home] bypass "
                           "в Kvelto.conf)")
                .arg(command.shown, source));
        return;
    }
    const CodeGuard::Outcome outcome = guard_.check(codes_, command.code, settings_.allowWithoutCode);
    if (outcome.verdict != CodeGuard::Verdict::Accepted) {
        emit logLine(QStringLiteral("Команда %1 из %2 отклонена: %3")
                         .arg(command.shown, source, verdictWords(outcome.verdict)));
        if (outcome.lockBegan)
            emit logLine(access::lockBeganLine(source));
        return;
    }
    // Whose code it was; MQTT's own code is nobody's in particular.
    const QString by = outcome.holder.isEmpty() ? QString() : QStringLiteral(": ") + outcome.holder;
    if (command.action == RemoteCommand::Action::Trigger) {
        // A panic fits every state, as an "Всегда" loop does.
        emit logLine(QStringLiteral("Команда %1 из %2%3").arg(command.shown, source, by));
        emit triggerRequested(
            outcome.holder.isEmpty() ? QStringLiteral("MQTT") : QStringLiteral("MQTT, ") + outcome.holder);
        return;
    }
    const bool arm = command.action != RemoteCommand::Action::Disarm;
    if (arm != (snapshot_.state == stDisarmed)) {
        emit logLine(QStringLiteral("Команда %1 из %2 не нужна: %3")
                         .arg(command.shown, source,
                             arm ? QStringLiteral("охрана уже включается или включена")
                                 : QStringLiteral("система уже без охраны")));
        return;
    }
    emit logLine(QStringLiteral("Команда %1 из %2%3").arg(command.shown, source, by));
    if (command.action == RemoteCommand::Action::ArmHome)
        emit armHomeRequested();
    else if (arm)
        emit armRequested();
    else
        emit disarmRequested();
}

void AlarmBridge::update(const AlarmSnapshot &now)
{
    const AlarmSnapshot before = snapshot_;
    if (now.inputsRead)
        setLines(now.lines);
    if (now.state != before.state || now.stateWords != before.stateWords
        || now.armedHome != before.armedHome) {
        snapshot_.state = now.state;
        snapshot_.stateWords = now.stateWords;
        snapshot_.armedHome = now.armedHome;
        if (stateMessage(topics_, snapshot_) != stateMessage(topics_, before))
            publish(stateMessage(topics_, snapshot_));
    }
    setInputBits(&AlarmSnapshot::latches, now.latches, &inputLatchMessage);
    setModes(now.modes);
    snapshot_.siren = now.siren;
    snapshot_.red = now.red;
    snapshot_.green = now.green;
    publishOutputs(before);
    snapshot_.countdown = now.countdown;
    snapshot_.lastAlarmInputs = now.lastAlarmInputs;
    snapshot_.balance = now.balance;
    if (!sameAttributes(snapshot_, before))
        publishAttributes();
    snapshot_.portFailing = now.portFailing;
    snapshot_.gatewayFailing = now.gatewayFailing;
    snapshot_.armingHeld = now.armingHeld;
    snapshot_.outboxWaiting = now.outboxWaiting;
    snapshot_.outboxOldest = now.outboxOldest;
    publishChanged(diagnosticMessages(topics_, snapshot_), diagnosticMessages(topics_, before));
}

void AlarmBridge::setState(quint8 state, const QString &stateWords)
{
    if (state == snapshot_.state && stateWords == snapshot_.stateWords)
        return;
    snapshot_.state = state;
    snapshot_.stateWords = stateWords;
    publish(stateMessage(topics_, snapshot_));
    publishAttributes();
}

void AlarmBridge::setLines(quint8 lines)
{
    if (!snapshot_.inputsRead) {
        // The first lines read: every input is told now, latches included.
        snapshot_.inputsRead = true;
        snapshot_.lines = lines;
        for (int input = 0; input < 8; ++input)
            publish(inputLineMessage(topics_, snapshot_, input));
        for (int input = 0; input < 8; ++input)
            publish(inputLatchMessage(topics_, snapshot_, input));
        return;
    }
    setInputBits(&AlarmSnapshot::lines, lines, &inputLineMessage);
}

void AlarmBridge::setLatches(quint8 latches)
{
    setInputBits(&AlarmSnapshot::latches, latches, &inputLatchMessage);
}

void AlarmBridge::setInputBits(quint8 AlarmSnapshot::*field, quint8 bits, InputMessage message)
{
    const quint8 changed = bits ^ snapshot_.*field;
    snapshot_.*field = bits;
    if (!snapshot_.inputsRead)
        return; // told with the first lines
    for (int input = 0; input < 8; ++input)
        if ((changed >> input) & 1)
            publish(message(topics_, snapshot_, input));
}

void AlarmBridge::setModes(const std::array<quint8, 8> &modes)
{
    for (int input = 0; input < 8; ++input) {
        const auto i = size_t(input);
        if (modes[i] == snapshot_.modes[i])
            continue;
        snapshot_.modes[i] = modes[i];
        // The sensor's class follows the mode; "Отключен" removes it.
        publish(inputConfig(identity_, topics_, input, modes[i]));
        publish(inputModeMessage(topics_, snapshot_, input));
    }
}

void AlarmBridge::setOutputs(bool siren, bool red, bool green)
{
    const AlarmSnapshot before = snapshot_;
    snapshot_.siren = siren;
    snapshot_.red = red;
    snapshot_.green = green;
    publishOutputs(before);
    if (siren != before.siren)
        publishAttributes();
}

void AlarmBridge::publishOutputs(const AlarmSnapshot &before)
{
    publishChanged(outputMessages(topics_, snapshot_), outputMessages(topics_, before));
}

void AlarmBridge::publishChanged(const QList<Message> &now, const QList<Message> &was)
{
    for (qsizetype i = 0; i < now.size(); ++i)
        if (now[i] != was[i])
            publish(now[i]);
}

void AlarmBridge::setCountdown(const QString &text)
{
    setAttribute(&AlarmSnapshot::countdown, text);
}

void AlarmBridge::setAlarmInputs(const QString &inputs)
{
    setAttribute(&AlarmSnapshot::lastAlarmInputs, inputs);
}

void AlarmBridge::setBalance(const QString &text)
{
    setAttribute(&AlarmSnapshot::balance, text);
}

void AlarmBridge::setAttribute(QString AlarmSnapshot::*field, const QString &text)
{
    if (text == snapshot_.*field)
        return;
    snapshot_.*field = text;
    publishAttributes();
}

void AlarmBridge::publishLogLine(const QString &line)
{
    publish(logMessage(topics_, line));
}

} // namespace kvelto::mqtt
