#include "outbox/attach_outbox.h"

#include "outbox/outbox.h"

#include <QDir>

namespace kvelto::outbox
{

void attachOutbox(
    AlarmPanel &panel, const KveltoConf &conf, DurableWriter &writer, Clock &clock, const QString &folder)
{
    panel.setSmsQueue(std::make_unique<Outbox>(panel, writer, clock,
        QDir(folder).filePath(QString::fromLatin1(OUTBOX_FILE_NAME)), OutboxSettings::read(conf)));
}

} // namespace kvelto::outbox
