/* The floor under every tick: a process that only wakes every 100 ms, as an
 * event loop sleeping in poll between its timers does, and does nothing
 * else. The idle meter runs it beside the program; what the program costs
 * above it is the program's own doing. */
#include <poll.h>

int main(void)
{
    for (;;)
        poll(0, 0, 100);
}
