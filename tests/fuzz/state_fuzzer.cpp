// Kvelto.state as the program meets it: any bytes. Only what a run can leave
// is read, and it reads back as exactly those bytes.
#include "fuzz_check.h"
#include "service/guard_record.h"

#include <cstdint>

using namespace kvelto::service;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<GuardRecord> record = parseGuardRecord(bytes);
    if (record) {
        REQUIRE(formatGuardRecord(*record) == bytes, "a record read is the record written");
        REQUIRE(record->state >= 1 && record->state <= 6, "a state the controller has");
        REQUIRE(guardedAfter(record->guarded, record->state) == record->guarded, "a guard a run can leave");
    }
    return 0;
}
