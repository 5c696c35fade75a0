#include "reports/reports_settings.h"

#include "reports/report_words.h"

namespace kvelto::reports
{

namespace
{

const QString offWord = QStringLiteral("выключено");

// An empty or absent value is off; one that cannot be read is refused.
template <typename T, typename Parse>
std::optional<T> optionalValue(const KveltoConf &conf, const QString &key, Parse parse)
{
    const QString given = conf.text(key, QString());
    if (given.trimmed().isEmpty())
        return std::nullopt;
    std::optional<T> value = parse(given);
    if (!value)
        conf.refuse(key, given, offWord);
    return value;
}

} // namespace

ReportsSettings ReportsSettings::read(const KveltoConf &conf)
{
    ReportsSettings settings;
    settings.dailyAt = optionalValue<QTime>(conf, QStringLiteral("daily/time"), timeOfDay);
    const QString rowsKey = QStringLiteral("daily/phones");
    if (conf.has(rowsKey)) {
        const QString given = conf.text(rowsKey, QString());
        if (const auto rows = phoneRows(given))
            settings.dailyRows = *rows;
        else
            conf.refuse(rowsKey, given, QStringLiteral("1"));
    }
    settings.gatewayDownMinutes = conf.integer(
        QStringLiteral("trouble/gateway_down_minutes"), settings.gatewayDownMinutes, 1, 7 * 24 * 60);
    settings.balanceBelow = optionalValue<double>(conf, QStringLiteral("trouble/balance_below"), figure);
    return settings;
}

} // namespace kvelto::reports
