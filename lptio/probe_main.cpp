// lptprobe: connects to the ports as the alarm controller does and tells
// what it found. Run it beside the driver file, as administrator on NT.

#include "lptio/lptio.h"

#include <cstdio>

int main()
{
    using namespace lptio;
    auto system = MakePlatformSystem();
    TLptPortConnection lpt(*system);
    if (!lpt.IsReady()) {
        std::printf(
            "port driver not reachable, error %lu\n", static_cast<unsigned long>(system->LastErrorCode()));
        return 1;
    }
    const struct {
        const char *name;
        std::uint8_t code;
        bool present;
    } ports[] = {{"$3BC", PORT_LPT1, lpt.Lpt1Present()}, {"$378", PORT_LPT2, lpt.Lpt2Present()},
        {"$278", PORT_LPT3, lpt.Lpt3Present()}};
    for (const auto &port : ports) {
        if (!port.present) {
            std::printf("%s absent\n", port.name);
            continue;
        }
        std::printf("%s present, %s, data %02X status %02X control %02X\n", port.name,
            lpt.IsBidirectional(port.code) ? "bidirectional" : "output only",
            lpt.ReadRegister(port.code, REG_DATA), lpt.ReadRegister(port.code, REG_STATUS),
            lpt.ReadRegister(port.code, REG_CONTROL));
    }
    return 0;
}
