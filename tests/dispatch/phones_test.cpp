// The digits a telephone field's text gives to the gateway.
#include "app/mainform.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{

struct PhoneCase {
    const char *text; // UTF-8
    const char *digits;
};

void PrintTo(const PhoneCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class CheckPhonesTest : public ::testing::TestWithParam<PhoneCase>
{
};

TEST_P(CheckPhonesTest, GivesTheTenDigitMobileNumberOrZero)
{
    EXPECT_EQ(
        TForm1::CheckPhones(QString::fromUtf8(GetParam().text)), QString::fromLatin1(GetParam().digits));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, CheckPhonesTest,
    ::testing::Values(PhoneCase{"(912)345-6789", "9123456789"},
                      PhoneCase{"(999)123-4567", "9991234567"},
                      PhoneCase{"(900)000-0000", "9000000000"}, // lowest that passes
                      PhoneCase{"(999)999-9999", "9999999999"}, // highest that passes
                      PhoneCase{"9123456789", "9123456789"},    // without the mask
                      PhoneCase{"(   )   -    ", "0"},          // empty field
                      PhoneCase{"", "0"},
                      PhoneCase{"(899)999-9999", "0"},           // another first digit
                      PhoneCase{"(495)123-4567", "0"},
                      PhoneCase{"(912)345-67  ", "0"},           // partly filled
                      PhoneCase{"(912)   -    ", "0"},
                      PhoneCase{"79123456789", "0"},             // with the country code
                      PhoneCase{"89123456789", "0"},
                      PhoneCase{"(912)345-6789 доб. 1", "0"},   // digits after the number count too
                      PhoneCase{"912a345b6789", "9123456789"},  // anything but 0-9 is skipped
                      PhoneCase{"９１２３４５６７８９", "0"},       // only ASCII digits count
                      PhoneCase{"91234567899123456789912345678991234567899123456789", "0"}));
// clang-format on

} // namespace
