// A gateway's answer: any bytes, with any password of the account. What the
// window shows of it is bounded; the password quoted back in any of its
// forms is masked; nothing else of the answer is changed.
#include "common/codepage.h"
#include "fuzz_check.h"
#include "smssend/gateway_text.h"

#include <cstdint>

using namespace kvelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: how many of the next bytes are the password (at most 16).
    const std::size_t length = std::min<std::size_t>(data[0] % 17, size - 1);
    const QString password = fromCp1251(reinterpret_cast<const char *>(data + 1), qsizetype(length));
    const QByteArray answer(reinterpret_cast<const char *>(data + 1 + length), qsizetype(size - 1 - length));

    for (const bool cut : {false, true}) {
        const QString shown = ShownAnswer(answer, cut, {password});
        REQUIRE(shown.size() <= ShownAnswerChars + 20, "shown bounded");
    }
    if (password.isEmpty() || (!answer.contains(toCp1251(password)) && !answer.contains(password.toUtf8())))
        if (!answer.contains('%') && !answer.contains('+'))
            REQUIRE(MaskPassword(answer, password) == answer, "an answer without the password is unchanged");

    // Quoted back as a query value in any form, it is masked.
    const bool plain = !password.isEmpty() && !password.contains(u'=') && !password.contains(u'&')
        && !password.contains(u'*');
    if (plain) {
        for (const QByteArray &form :
            {toCp1251(password), password.toUtf8(), QueryValue(password).value_or(toCp1251(password))}) {
            const QByteArray echo = answer + "=" + form + "&";
            REQUIRE(MaskPassword(echo, password).endsWith(QByteArray("=") + PasswordMask + "&"),
                "the password quoted back is masked");
        }
    }
    return 0;
}
