#include "outbox/backoff.h"

#include <algorithm>
#include <array>

namespace kvelto::outbox
{

std::chrono::seconds retryDelay(int failuresInRow, std::chrono::seconds limit)
{
    using namespace std::chrono_literals;
    static constexpr std::array<std::chrono::seconds, 6> schedule{10s, 30s, 60s, 120s, 300s, 600s};
    const int step = std::clamp(failuresInRow, 1, int(schedule.size())) - 1;
    return std::min(schedule[std::size_t(step)], std::max(limit, 1s));
}

} // namespace kvelto::outbox
