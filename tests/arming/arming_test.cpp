// The keys of arming in Kvelto.conf and what attaching them tells.
#include "arming/arming_settings.h"
#include "arming/attach_arming.h"
#include "support/conf_file.h"
#include "support/fake_panel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvelto;
using namespace kvelto::arming;

namespace
{

KveltoConf confOf(const QTemporaryDir &dir, const QByteArray &text)
{
    EXPECT_TRUE(kvelto::test::writeKveltoConf(dir.path(), text));
    return KveltoConf::load(dir.path());
}

} // namespace

TEST(ArmingSettings, TheHomeBypassIsAListOfInputs)
{
    const struct {
        const char *value; // nullptr: no key
        quint8 bypass;
        bool refused;
    } cases[] = {
        {nullptr, 0, false},
        {"", 0, false},
        {"5, 6", 0x30, false},
        {"6,5,5", 0x30, false},
        {"1", 0x01, false},
        {"8", 0x80, false},
        {"0", 0, true},
        {"9", 0, true},
        {"5 6", 0, true},
        {"5,", 0, true},
        {"входы 5", 0, true},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        QByteArray text = "[arm_home]\n";
        if (c.value)
            text += QByteArray("bypass = ") + c.value + "\n";
        const ArmingSettings settings = ArmingSettings::read(confOf(dir, text));
        EXPECT_EQ(settings.homeBypass, c.bypass) << (c.value ? c.value : "(none)");
        ASSERT_EQ(settings.refused.size(), c.refused ? 1 : 0) << c.value;
        if (c.refused) {
            EXPECT_TRUE(settings.refused.first().contains(QStringLiteral("arm_home/bypass")))
                << settings.refused.first().toStdString();
        }
    }
}

// The panel gets the bypass; once the modes are loaded, an input of it that
// is no "Вход" loop is told guarded all the same.
TEST(AttachArming, SetsTheBypassAndTellsWhatIsGuardedAllTheSame)
{
    QTemporaryDir dir;
    kvelto::testing::FakePanel panel;
    panel.shown.modes = {imEntry, imEntry, imEntry, imAlways, imEntry, imDisabled, imDisarm, imEntry};
    const QStringList refused = attachArming(panel, confOf(dir, "[arm_home]\nbypass = 4, 5, 6, 7\n"));
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(panel.homeBypass(), 0x78);
    EXPECT_TRUE(panel.logged.isEmpty()); // not before start-up's end
    emit panel.startedUp();
    EXPECT_EQ(panel.logged,
        QStringList({
            QStringLiteral(
                "Kvelto.conf: вход 4 из [arm_home] bypass охраняется и в режиме \"дома\": его режим "
                "\"Всегда\", а не \"Вход\""),
            QStringLiteral(
                "Kvelto.conf: вход 7 из [arm_home] bypass охраняется и в режиме \"дома\": его режим "
                "\"Снятие\", а не \"Вход\""),
        }));
}
