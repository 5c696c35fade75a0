#include "service/state_recorder.h"

#include "common/atomic_file.h"
#include "common/bounded_read.h"
#include "common/durable_writer.h"
#include "core/rules.h"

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
    // A record is a few bytes; anything longer is no record.
    const BoundedRead file = readBounded(QFile::encodeName(path_).toStdString(), 64);
    if (file.status == BoundedRead::Status::Missing)
        return;
    if (!file.read()) {
        readProblem_ = QStringLiteral("Не удаётся прочитать файл %1: %2; охрана не восстановлена")
                           .arg(fileName(), QString::fromStdString(file.reason()));
        return;
    }
    if (file.whole)
        recorded_ = parseGuardRecord(QByteArray::fromStdString(file.bytes));
    if (!recorded_)
        readProblem_ = QStringLiteral("Файл %1 повреждён; охрана не восстановлена").arg(fileName());
    restorePending_ = recorded_ && recorded_->guarded;
    alarmPending_ = recorded_
        && (recorded_->state == stEntryDelay || recorded_->state == stAlarm
            || recorded_->state == stAlwaysAlarm);
}

void StateRecorder::attach(AlarmPanel &panel)
{
    panel_ = &panel;
    QObject::connect(&panel, &AlarmPanel::securityStateChanged, this, &StateRecorder::stateChanged);
    QObject::connect(&panel, &AlarmPanel::startedUp, this, &StateRecorder::startedUp);
    if (alarmPending_)
        panel.startAfterInterruptedAlarm();
    QObject::connect(&writer_, &DurableWriter::written, &panel,
        [this](quint64, const QString &path, bool ok, const QString &reason) {
            if (path == path_)
                written(ok, reason);
        });
}

void StateRecorder::written(bool ok, const QString &reason)
{
    // Told once when writing starts to fail and once when it works again,
    // not at every change of state in between.
    if (ok == !writeFailing_)
        return;
    writeFailing_ = !ok;
    if (!ok)
        panel_->log(
            QStringLiteral("Не удалось записать состояние охраны в файл %1: %2").arg(fileName(), reason), 0);
    else
        panel_->log(QStringLiteral("Запись состояния охраны в файл %1 возобновлена").arg(fileName()), 0);
}

void StateRecorder::stateChanged(quint8 from, quint8 to)
{
    guarded_ = guardedAfter(guarded_, to);
    // The start's disarm would put "not guarded" over the guard that is
    // about to be restored; a kill in between must still find it. So would
    // the start's own changes over an interrupted alarm.
    if ((restorePending_ && from == 0) || alarmPending_)
        return;
    record(to);
}

void StateRecorder::record(quint8 state)
{
    writer_.replace(path_, formatGuardRecord({state, guarded_, panel_->armMode() == ArmMode::Home}));
}

void StateRecorder::startedUp()
{
    if (!readProblem_.isEmpty())
        panel_->log(readProblem_, 0);
    if (alarmPending_) {
        // Only the first tick matters; none after it costs a call.
        QObject::connect(panel_, &AlarmPanel::ticked, this, &StateRecorder::ticked, Qt::SingleShotConnection);
        panel_->log(QStringLiteral("Перезапуск во время тревоги (до перезапуска: %1): входы \"Всегда\", "
                                   "открытые сейчас, снова поднимут тревогу")
                        .arg(stateWords(recorded_->state)),
            0);
    }
    if (restorePending_) {
        restorePending_ = false;
        panel_->restoreGuard(recorded_->state, recorded_->home ? ArmMode::Home : ArmMode::Away);
    }
    // From now on every change is recorded as it comes, a click's or a
    // command's before the first tick too.
    alarmPending_ = false;
}

void StateRecorder::ticked()
{
    // The alarm is raised again by now, or there was nothing left to raise it.
    record(panel_->securityState());
}

} // namespace kvelto::service
