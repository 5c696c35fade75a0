// Fuzzes the settings record as the load meets it: any bytes of any length.
// Each stage takes the input and aborts on a broken rule: the codec, then the
// window's load of the record into its controls and the save button's way
// back.

#include "fuzz_window.h"
#include "core/rules.h"
#include "app/settings_binding.h"
#include "settings/settings_record.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <span>

using namespace kvelto;
namespace L = settings_layout;

namespace
{

#define REQUIRE(cond, what)                                                                                  \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "broken: %s (%s)\n", what, #cond);                                          \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

// The bytes a load sees: the first 224, zeros behind a short file.
TSettingsBytes asLoaded(std::span<const std::uint8_t> input)
{
    TSettingsBytes b{};
    for (std::size_t i = 0; i < b.size() && i < input.size(); ++i)
        b[i] = input[i];
    return b;
}

// Field by field: what a writer must give back for what a reader found.
void checkReencoded(const TSettingsBytes &in, const TSettingsBytes &out)
{
    for (const TFieldSpan &f : L::fields) {
        const auto a = std::span<const std::uint8_t>(in).subspan(f.offset, f.width);
        const auto b = std::span<const std::uint8_t>(out).subspan(f.offset, f.width);
        switch (f.kind) {
        case TFieldKind::Integer:
        case TFieldKind::Codes:
        case TFieldKind::Opaque:
            for (std::size_t i = 0; i < f.width; ++i)
                REQUIRE(a[i] == b[i], f.name.data());
            break;
        case TFieldKind::Characters: {
            bool ended = false;
            for (std::size_t i = 0; i < f.width; ++i) {
                ended = ended || a[i] == 0;
                REQUIRE(b[i] == (ended ? 0 : a[i]), f.name.data());
            }
            break;
        }
        case TFieldKind::ShortString: {
            const std::size_t capacity = f.width - 1;
            const std::size_t length = a[0] < capacity ? a[0] : capacity;
            REQUIRE(b[0] == length, f.name.data());
            REQUIRE(b[0] <= capacity, f.name.data());
            for (std::size_t i = 1; i < f.width; ++i)
                REQUIRE(b[i] == (i <= length ? a[i] : 0), f.name.data());
            break;
        }
        case TFieldKind::Booleans:
            for (std::size_t i = 0; i < f.width; ++i)
                REQUIRE(b[i] == (a[i] != 0 ? 1 : 0), f.name.data());
            break;
        }
    }
}

void checkTexts(const TSettingsRecord &r)
{
    REQUIRE(r.LptPort.size() <= L::PORT_CHARS, "LptPort");
    for (const auto *t : {&r.TimeExit, &r.TimeAlarm, &r.TimeIn})
        REQUIRE(t->size() <= L::DELAY_CHARS, "delay");
    REQUIRE(r.Login.size() <= L::ACCOUNT_CAPACITY, "Login");
    REQUIRE(r.Password.size() <= L::ACCOUNT_CAPACITY, "Password");
    REQUIRE(r.TestPhone.size() <= L::PHONE_CAPACITY, "TestPhone");
    for (const auto &p : r.Phone)
        REQUIRE(p.size() <= L::PHONE_CAPACITY, "Phone");
}

void stageCodec(std::span<const std::uint8_t> input)
{
    const TSettingsBytes in = asLoaded(input);
    const TSettingsRecord first = decodeSettings(input);
    REQUIRE(first == decodeSettings(in), "a short input reads as zero-filled");
    checkTexts(first);

    const TSettingsBytes once = encodeSettings(first);
    checkReencoded(in, once);

    // What this program wrote comes back byte for byte.
    const TSettingsRecord second = decodeSettings(once);
    REQUIRE(second == first, "decode(encode(r)) == r");
    REQUIRE(encodeSettings(second) == once, "encode is stable");
}

// Made once: the load sets every bound control, so nothing of one input
// carries over to the next.
TFuzzWindow window{};

bool fixedSmsBox(std::size_t event, std::size_t phone)
{
    return phone == 0 && event < 3;
}

// What the save button takes from the controls right after a load.
TSettingsRecord loadAndSave(const TSettingsRecord &loaded)
{
    settingsToControls(loaded, *window.ui, *window.widget);
    TSettingsRecord saved = loaded;
    controlsToSettings(*window.ui, stDisarmed, saved);
    return saved;
}

void stageWindow(std::span<const std::uint8_t> input)
{
    const TSettingsRecord loaded = decodeSettings(input);
    const TSettingsRecord saved = loadAndSave(loaded);
    checkTexts(saved);

    REQUIRE(window.widget->pos() == QPoint(loaded.FormLeft, loaded.FormTop), "window position");
    REQUIRE(saved.FormLeft == loaded.FormLeft && saved.FormTop == loaded.FormTop, "position kept");
    REQUIRE(saved.Reserved == loaded.Reserved, "Reserved kept");
    REQUIRE(saved.Pad == loaded.Pad, "Pad kept");
    REQUIRE(saved.SavedState == stDisarmed, "SavedState");
    // The mode shown for a code reads back as that code; the rest as "Вход".
    for (std::size_t k = 0; k < L::INPUTS; ++k) {
        const std::uint8_t code = loaded.InpMode[k];
        REQUIRE(saved.InpMode[k] == (code >= imAlways && code <= imDisabled ? code : imEntry), "InpMode");
    }
    for (std::size_t e = 0; e < L::EVENTS; ++e)
        for (std::size_t n = 0; n < L::PHONES; ++n)
            REQUIRE(saved.SmsTo[e][n] == (fixedSmsBox(e, n) || loaded.SmsTo[e][n]), "SmsTo");

    // What a save wrote, the next load shows and the next save writes alike.
    REQUIRE(loadAndSave(saved) == saved, "load and save are stable after one pass");
}

using Stage = void (*)(std::span<const std::uint8_t>);
constexpr Stage stages[] = {
    stageCodec,
    stageWindow,
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps argc by reference and may take options out of argv: give it
    // its own, not the fuzzer's.
    static int argc = 1;
    static char name[] = "settings_fuzzer";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    window = makeFuzzWindow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    for (Stage stage : stages)
        stage(input);
    return 0;
}
