#include "outbox/attach_outbox.h"

#include "outbox/outbox.h"

#include <QDir>

namespace kvelto::outbox
{

QStringList attachOutbox(
    AlarmPanel &panel, const KveltoConf &conf, DurableWriter &writer, Clock &clock, const QString &folder)
{
    const OutboxSettings settings = OutboxSettings::read(conf);
    panel.setSmsQueue(std::make_unique<Outbox>(
        panel, writer, clock, QDir(folder).filePath(QString::fromLatin1(OUTBOX_FILE_NAME)), settings));
    return settings.refused;
}

} // namespace kvelto::outbox
