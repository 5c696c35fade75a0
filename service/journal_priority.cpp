#include "service/journal_priority.h"

#include <QStringList>

namespace kvelto::service
{

namespace
{

// The beginnings of the lines, most particular first: a refused command is
// a trouble before it is a command.
struct Rule {
    const char16_t *begins;
    int priority;
};

const Rule Rules[] = {
    // Alarms and the loops that raise them.
    {u"Нарушение шлейфов", JournalAlarm},
    {u"Тревога", JournalAlarm},
    {u"Текст СМС: ", JournalAlarm},
    {u"В режиме \"Всегда\" сработал ", JournalAlarm},
    {u"Сработал вход", JournalAlarm},
    // Arming and disarming, from the window, a contact, a restart or outside.
    {u"Ставим под охрану", JournalArming},
    {u"Охрана включена", JournalArming},
    {u"Снятие с охраны", JournalArming},
    {u"Охрана восстановлена после перезапуска", JournalArming},
    {u"Режим охраны: ", JournalArming},
    {u"Задержанная постановка на охрану", JournalArming},
    // Troubles and failures: the gateway, the port, the files, Kvelto.conf,
    // the broker, the web panel, codes refused.
    {u"Ошибка", JournalTrouble},
    {u"Постановка на охрану задержана", JournalTrouble},
    {u"Шлюз СМС не задан", JournalTrouble},
    {u"Шлюз СМС: ", JournalTrouble},
    {u"Шлюз СМС не отвечает", JournalTrouble},
    {u"Шлюз СМС не ответил", JournalTrouble},
    {u"Низкий баланс", JournalTrouble},
    {u"Снято с очереди", JournalTrouble},
    {u"Не отправлено", JournalTrouble},
    {u"Не удаётся", JournalTrouble},
    {u"Не удалось", JournalTrouble},
    {u"Настройки не записаны", JournalTrouble},
    {u"Сообщение \"", JournalTrouble},
    {u"Kvelto.conf: ", JournalTrouble},
    {u"Файл ", JournalTrouble},
    {u"MQTT: нет соединения", JournalTrouble},
    {u"MQTT: недопустимый", JournalTrouble},
    {u"MQTT: mqtt/", JournalTrouble},
    {u"MQTT: сертификат", JournalTrouble},
    {u"MQTT: слишком большое", JournalTrouble},
    {u"Перезапуск во время тревоги", JournalTrouble},
    {u"Веб-панель не запущена", JournalTrouble},
    {u"Веб-панель: не ", JournalTrouble},
    {u"Веб-панель: неверный", JournalTrouble},
    {u"Веб-панель: в ", JournalTrouble},
    {u"Веб-панель: файл", JournalTrouble},
    {u"Веб-панель: web/", JournalTrouble},
    {u"Пять неверных кодов", JournalTrouble},
    {u"Неизвестная команда", JournalTrouble},
};

} // namespace

int journalPriority(const QString &text)
{
    // Lines whose trouble is in their middle.
    if (text.contains(u" отклонена") || (text.startsWith(u"Порт ") && text.endsWith(u" не отвечает"))
        || (text.startsWith(u"MQTT: ") && (text.contains(u" потеряно: ") || text.contains(u" не принял ")))
        || (text.startsWith(u"Веб-панель: адрес ") && text.contains(u" TLS не задан")))
        return JournalTrouble;
    if (text.startsWith(u"Команда постановки") || text.startsWith(u"Команда снятия")
        || ((text.startsWith(u"Команда ARM_AWAY ") || text.startsWith(u"Команда ARM_HOME ")
                || text.startsWith(u"Команда DISARM "))
            && !text.contains(u" не нужна")))
        return JournalArming;
    for (const Rule &rule : Rules)
        if (text.startsWith(QString::fromUtf16(rule.begins)))
            return rule.priority;
    return JournalInfo;
}

} // namespace kvelto::service
