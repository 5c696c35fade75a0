#include "service/state_recorder.h"

#include "common/atomic_file.h"
#include "common/durable_writer.h"

#include <QFile>

namespace kvelto::service
{

namespace
{

QString fileName()
{
    return QString::fromLatin1(STATE_FILE_NAME);
}

} // namespace

StateRecorder::StateRecorder(DurableWriter &writer, QString path, bool restore)
    : writer_(writer)
    , path_(std::move(path))
{
    removeLeftovers(QFile::encodeName(path_).toStdString());
    if (!restore)
        return;
    QFile file(path_);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        readProblem_ = QStringLiteral("Не удаётся прочитать файл %1: %2; охрана не восстановлена")
                           .arg(fileName(), file.errorString());
        return;
    }
    // A record is a few bytes; anything longer is no record.
    recorded_ = parseGuardRecord(file.read(64));
    if (!recorded_)
        readProblem_ = QStringLiteral("Файл %1 повреждён; охрана не восстановлена").arg(fileName());
    restorePending_ = recorded_ && recorded_->guarded;
}

void StateRecorder::attach(AlarmPanel &panel)
{
    panel_ = &panel;
    QObject::connect(&panel, &AlarmPanel::securityStateChanged, this, &StateRecorder::stateChanged);
    QObject::connect(&panel, &AlarmPanel::startedUp, this, &StateRecorder::startedUp);
    QObject::connect(&writer_, &DurableWriter::written, &panel,
        [this, &panel](quint64, const QString &path, bool ok, const QString &reason) {
            if (!ok && path == path_)
                panel.log(QStringLiteral("Не удалось записать состояние охраны в файл %1: %2")
                              .arg(fileName(), reason),
                    0);
        });
}

void StateRecorder::stateChanged(quint8 from, quint8 to)
{
    guarded_ = guardedAfter(guarded_, to);
    // The start's disarm would put "not guarded" over the guard that is
    // about to be restored; a kill in between must still find it.
    if (restorePending_ && from == 0)
        return;
    writer_.replace(path_, formatGuardRecord({to, guarded_}));
}

void StateRecorder::startedUp()
{
    if (!readProblem_.isEmpty())
        panel_->log(readProblem_, 0);
    if (!restorePending_)
        return;
    restorePending_ = false;
    panel_->restoreGuard(recorded_->state);
}

} // namespace kvelto::service
