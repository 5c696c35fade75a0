#pragma once
// How long the outbox waits before it tries the gateway again, by how many
// exchanges in a row have failed.

#include <chrono>

namespace kvelto::outbox
{

// The wait after the n-th failed exchange in a row (n from 1): 10 s, 30 s,
// 1 min, 2 min, 5 min, then 10 min each time; never longer than limit.
std::chrono::seconds retryDelay(int failuresInRow, std::chrono::seconds limit);

} // namespace kvelto::outbox
