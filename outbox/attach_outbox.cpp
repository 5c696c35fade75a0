#include "attach_outbox.h"

#include "mainform.h"
#include "outbox.h"

#include <QDir>

namespace kvelto::outbox
{

void attachOutbox(
    TForm1 &form, const KveltoConf &conf, DurableWriter &writer, Clock &clock, const QString &folder)
{
    form.setSmsQueue(std::make_unique<Outbox>(form, writer, clock,
        QDir(folder).filePath(QString::fromLatin1(OUTBOX_FILE_NAME)), OutboxSettings::read(conf)));
}

} // namespace kvelto::outbox
