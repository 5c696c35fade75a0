#include "mqtt/code_guard.h"

namespace kvelto::mqtt
{

CodeGuard::CodeGuard(QByteArray code, bool allowWithoutCode, Clock clock)
    : code_(std::move(code))
    , allowWithoutCode_(allowWithoutCode)
    , clock_(std::move(clock))
{
}

bool CodeGuard::sameCode(const QByteArray &expected, const QByteArray &given)
{
    // Every byte of the given code is looked at, whatever matched before,
    // so the time taken tells nothing of how much was right.
    unsigned difference = expected.size() == given.size() ? 0U : 1U;
    const qsizetype n = expected.size();
    for (qsizetype i = 0; i < given.size(); ++i) {
        const auto e = n > 0 ? quint8(expected[i % n]) : quint8(0);
        difference |= unsigned(e ^ quint8(given[i]));
    }
    return difference == 0;
}

bool CodeGuard::locked() const
{
    return lockedUntil_ && clock_() < *lockedUntil_;
}

CodeGuard::Verdict CodeGuard::check(const std::optional<QByteArray> &given)
{
    if (lockedUntil_) {
        if (clock_() < *lockedUntil_)
            return Verdict::Locked;
        lockedUntil_.reset();
        wrongInARow_ = 0;
    }
    if (code_.isEmpty())
        return allowWithoutCode_ ? Verdict::Accepted : Verdict::NoCodeSet;
    if (!given)
        return wrong(Verdict::MissingCode);
    if (!sameCode(code_, *given))
        return wrong(Verdict::WrongCode);
    wrongInARow_ = 0;
    return Verdict::Accepted;
}

CodeGuard::Verdict CodeGuard::wrong(Verdict verdict)
{
    if (++wrongInARow_ >= WrongCodesBeforeLock)
        lockedUntil_ = clock_() + LockTime;
    return verdict;
}

} // namespace kvelto::mqtt
