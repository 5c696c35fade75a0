#include "access/code_guard.h"

namespace kvelto::access
{

CodeGuard::CodeGuard(Clock clock)
    : clock_(std::move(clock))
{
}

bool CodeGuard::locked() const
{
    const QMutexLocker lock(&mutex_);
    return lockedUntil_ && clock_() < *lockedUntil_;
}

std::chrono::seconds CodeGuard::lockLeft() const
{
    const QMutexLocker lock(&mutex_);
    if (!lockedUntil_)
        return {};
    const auto left = *lockedUntil_ - clock_();
    if (left <= left.zero())
        return {};
    // A part of a second left is told as a whole one.
    return std::chrono::ceil<std::chrono::seconds>(left);
}

CodeGuard::Outcome CodeGuard::check(
    const CodeBook &book, const std::optional<QByteArray> &given, bool allowWithoutCode)
{
    const QMutexLocker lock(&mutex_);
    if (lockedUntil_) {
        if (clock_() < *lockedUntil_)
            return Outcome{Verdict::Locked, {}, false};
        lockedUntil_.reset();
        wrongInARow_ = 0;
    }
    if (book.isEmpty())
        return Outcome{allowWithoutCode ? Verdict::Accepted : Verdict::NoCodeSet, {}, false};
    if (!given)
        return wrong(Verdict::MissingCode);
    const std::optional<QString> holder = book.holder(*given);
    if (!holder)
        return wrong(Verdict::WrongCode);
    wrongInARow_ = 0;
    return Outcome{Verdict::Accepted, *holder, false};
}

CodeGuard::Outcome CodeGuard::wrong(Verdict verdict)
{
    Outcome outcome{verdict, {}, false};
    if (++wrongInARow_ >= WrongCodesBeforeLock) {
        lockedUntil_ = clock_() + LockTime;
        outcome.lockBegan = true;
    }
    return outcome;
}

QString lockBeganLine(const QString &source)
{
    return QStringLiteral("Пять неверных кодов подряд, последний из %1: команды извне не принимаются минуту")
        .arg(source);
}

} // namespace kvelto::access
