#pragma once
// The one guard over codes given from outside, whichever way they come:
// five wrong codes in a row, from any source, refuse every outside command
// and login for a minute. Shared across threads (the web panel has its own).

#include "access/code_book.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kvelto::access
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

    struct Outcome {
        Verdict verdict = Verdict::NoCodeSet;
        // Whose code it was when accepted; empty for a code of nobody in particular.
        QString holder;
        // This very check began the lock: the one time to tell of it.
        bool lockBegan = false;
    };

    explicit CodeGuard(Clock clock = &std::chrono::steady_clock::now);

    // An empty book with allowWithoutCode lets every command run.
    Outcome check(
        const CodeBook &book, const std::optional<QByteArray> &given, bool allowWithoutCode = false);
    bool locked() const;
    // How long the lock lasts from now; zero when none.
    std::chrono::seconds lockLeft() const;

private:
    Outcome wrong(Verdict verdict);

    Clock clock_;
    mutable QMutex mutex_;
    int wrongInARow_ = 0;
    std::optional<TimePoint> lockedUntil_;
};

// The one log line told when a check begins the lock; the source names the
// way the fifth wrong code came.
QString lockBeganLine(const QString &source);

} // namespace kvelto::access
