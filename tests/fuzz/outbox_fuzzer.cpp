// Kvelto.outbox as the program meets it: any bytes. What is read of it is
// written back and read again unchanged; what is not is told in at most two
// short lines, however much of it there is.
#include "fuzz_check.h"
#include "outbox/outbox_file.h"

#include <cstdint>

using namespace kvelto::outbox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const DecodedOutbox decoded = decodeOutbox(bytes);
    REQUIRE(decoded.problems.size() <= 1, "one line tells the damage");
    for (const QString &problem : decoded.problems)
        REQUIRE(problem.size() <= 200, "the damage is told in a short line");

    const DecodedOutbox again = decodeOutbox(encodeOutbox(decoded.messages));
    REQUIRE(again.problems.isEmpty(), "what is written reads back whole");
    REQUIRE(again.messages.size() == decoded.messages.size(), "every message reads back");
    for (qsizetype i = 0; i < again.messages.size(); ++i) {
        const StoredSms &a = decoded.messages[i];
        const StoredSms &b = again.messages[i];
        REQUIRE(a.phoneText == b.phoneText && a.msg == b.msg, "texts read back unchanged");
        REQUIRE(
            a.queued.toMSecsSinceEpoch() == b.queued.toMSecsSinceEpoch(), "the time reads back unchanged");
    }
    return 0;
}
