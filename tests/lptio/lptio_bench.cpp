// Register reads and writes on the virtual port: one read, one write, and
// what the 100 ms tick pays, one read of the lines and one write of the
// outputs right after it.

#include "lptio/lptio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace lptio;

namespace
{

std::string PortFile()
{
    return (std::filesystem::temp_directory_path() / "lptio-bench-port.bin").string();
}

void WithConnection(benchmark::State &state, void (*body)(benchmark::State &, TLptPortConnection &))
{
    const std::string path = PortFile();
    std::remove(path.c_str());
    std::string error;
    auto system = MakeVirtualSystem(path, error);
    if (!system) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        TLptPortConnection lpt(*system);
        body(state, lpt);
    }
    system.reset();
    std::remove(path.c_str());
}

void ReadRegister(benchmark::State &state)
{
    WithConnection(state, [](benchmark::State &s, TLptPortConnection &lpt) {
        for ([[maybe_unused]] auto _ : s)
            benchmark::DoNotOptimize(lpt.ReadRegister(PORT_LPT3, REG_DATA));
    });
}

void WriteRegister(benchmark::State &state)
{
    WithConnection(state, [](benchmark::State &s, TLptPortConnection &lpt) {
        std::uint8_t value = 0x2B;
        for ([[maybe_unused]] auto _ : s) {
            benchmark::DoNotOptimize(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, value));
            value ^= 0x08;
        }
    });
}

void TickReadThenWrite(benchmark::State &state)
{
    WithConnection(state, [](benchmark::State &s, TLptPortConnection &lpt) {
        std::uint8_t value = 0x2B;
        for ([[maybe_unused]] auto _ : s) {
            benchmark::DoNotOptimize(lpt.ReadRegister(PORT_LPT3, REG_DATA));
            benchmark::DoNotOptimize(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, value));
            value ^= 0x01;
        }
    });
}

} // namespace

BENCHMARK(ReadRegister);
BENCHMARK(WriteRegister);
BENCHMARK(TickReadThenWrite);
BENCHMARK_MAIN();
