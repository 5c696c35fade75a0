#pragma once
// Whether a remote command may run: the code from Kvelto.conf, compared in
// constant time, and a minute's refusal of every command after five wrong
// codes in a row.

#include <QByteArray>

#include <chrono>
#include <functional>
#include <optional>

namespace kvelto::mqtt
{

class CodeGuard
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr int WrongCodesBeforeLock = 5;
    static constexpr std::chrono::seconds LockTime{60};

    enum class Verdict {
        Accepted,
        WrongCode, // counted
        MissingCode, // a code is set but none came; counted as wrong
        NoCodeSet, // no code set and commands without one not allowed
        Locked, // refused unseen while the lock lasts
    };

    // An empty code with allowWithoutCode lets every command run.
    CodeGuard(QByteArray code, bool allowWithoutCode, Clock clock = &std::chrono::steady_clock::now);

    Verdict check(const std::optional<QByteArray> &given);
    bool locked() const;

    // Equal bytes, in a time that depends on the lengths only.
    static bool sameCode(const QByteArray &expected, const QByteArray &given);

private:
    Verdict wrong(Verdict verdict);

    QByteArray code_;
    bool allowWithoutCode_;
    Clock clock_;
    int wrongInARow_ = 0;
    std::optional<TimePoint> lockedUntil_;
};

} // namespace kvelto::mqtt
