#include "reports/reports_settings.h"

#include "reports/report_words.h"

namespace kvelto::reports
{

namespace
{

const QString offWord = QStringLiteral("выключено");

// An empty or absent value is off; one that cannot be read is refused.
template <typename T, typename Parse>
std::optional<T> optionalValue(ConfReader &keys, const QString &key, Parse parse)
{
    const QString given = keys.text(key, QString());
    if (given.trimmed().isEmpty())
        return std::nullopt;
    std::optional<T> value = parse(given);
    if (!value)
        keys.refuse(key, given, offWord);
    return value;
}

} // namespace

ReportsSettings ReportsSettings::read(const KveltoConf &conf)
{
    ConfReader keys(conf);
    ReportsSettings settings;
    settings.dailyAt = optionalValue<QTime>(keys, QStringLiteral("daily/time"), timeOfDay);
    const QString rowsKey = QStringLiteral("daily/phones");
    if (keys.has(rowsKey)) {
        const QString given = keys.text(rowsKey, QString());
        if (const auto rows = phoneRows(given))
            settings.dailyRows = *rows;
        else
            keys.refuse(rowsKey, given, QStringLiteral("1"));
    }
    settings.gatewayDownMinutes = keys.integer(
        QStringLiteral("trouble/gateway_down_minutes"), settings.gatewayDownMinutes, 1, 7 * 24 * 60);
    settings.balanceBelow = optionalValue<double>(keys, QStringLiteral("trouble/balance_below"), figure);
    settings.refused = keys.problems();
    return settings;
}

} // namespace kvelto::reports
