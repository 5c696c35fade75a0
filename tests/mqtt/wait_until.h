#pragma once
// Waiting for something while the Qt event loop runs (queued calls from the
// client's worker thread arrive only then).

#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace kvelto::test
{

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace kvelto::test
