// The label that keeps the pixels of its texts: every text it shows looks as
// a plain label's, whether painted whole, from the words that changed, or
// again as it was.
#include "app/cached_label.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

// The label beside a plain one of the same font, size and background, both
// shown in one window, as the window's date is.
class CachedLabelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        for (QLabel *label : {static_cast<QLabel *>(&cached), &plain}) {
            label->setAutoFillBackground(true);
            layout->addWidget(label);
        }
        window.show();
    }

    void useFont(int points, QFont::StyleStrategy strategy)
    {
        QFont font = cached.font();
        font.setPointSize(points);
        font.setStyleStrategy(strategy);
        cached.setFont(font);
        plain.setFont(font);
    }

    // Fixed to the widest of the texts, as the window's captions are.
    void fixSize(const QStringList &texts)
    {
        QSize size;
        for (const QString &text : texts) {
            plain.setText(text);
            size = size.expandedTo(plain.sizeHint());
        }
        cached.setFixedSize(size);
        plain.setFixedSize(size);
    }

    // Shows the text in both; true when the two look the same.
    ::testing::AssertionResult looksPlain(const QString &text)
    {
        cached.setCaption(text);
        plain.setText(text);
        if (cached.text() != text)
            return ::testing::AssertionFailure() << "text " << cached.text().toStdString();
        const QImage mine = cached.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage theirs = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (mine != theirs)
            return ::testing::AssertionFailure() << "pixels differ for " << text.toStdString();
        return ::testing::AssertionSuccess();
    }

    // The label's pixels as the window shows them.
    QImage shown(const QLabel &label)
    {
        QCoreApplication::processEvents(); // the repaints asked for
        const QPoint at = label.mapTo(&window, QPoint());
        return window.screen()
            ->grabWindow(window.winId(), at.x(), at.y(), label.width(), label.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    QWidget window;
    TCachedLabel cached;
    QLabel plain;
};

QString dateCaption(const QDateTime &when)
{
    return QStringLiteral("Дата ") + when.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("   Время ")
        + when.toString(QStringLiteral("HH:mm:ss"));
}

TEST_F(CachedLabelTest, TheDateSecondBySecondLooksAsAPlainLabelsThroughDaysAndYears)
{
    for (const QFont::StyleStrategy strategy : {QFont::PreferNoShaping, QFont::PreferDefault}) {
        useFont(7, strategy);
        fixSize({dateCaption(QDateTime(QDate(2088, 12, 28), QTime(23, 58, 58)))});
        int fromImage = 0;
        // Every digit's change in every place: seconds, minutes, hours, a
        // day, a month and a year end.
        for (QDateTime when(QDate(2026, 12, 31), QTime(22, 58, 50));
             when < QDateTime(QDate(2027, 1, 1), QTime(0, 1, 5));
             when = when.addSecs(when.time().second() == 5 ? 50 : 1)) {
            ASSERT_TRUE(looksPlain(dateCaption(when))) << strategy;
            fromImage += cached.showsImage();
        }
        // Painted from its images, not as QLabel paints, all but the first;
        // scaled, as QLabel paints.
        if (cached.devicePixelRatio() == 1)
            EXPECT_GT(fromImage, 50) << strategy;
        else
            EXPECT_EQ(fromImage, 0) << strategy;
    }
}

TEST_F(CachedLabelTest, TwoWordsThatFlashComeBackAsTheyWere)
{
    useFont(9, QFont::PreferDefault);
    fixSize({QStringLiteral("включена"), QStringLiteral("выключена")});
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(looksPlain(i % 2 ? QStringLiteral("выключена") : QStringLiteral("включена")));
        EXPECT_EQ(cached.showsImage(), cached.devicePixelRatio() == 1);
    }
}

TEST_F(CachedLabelTest, ANewLookDropsTheImagesAndIsShownAsItIs)
{
    useFont(7, QFont::PreferDefault);
    fixSize({QStringLiteral("Время 23:59:59")});
    ASSERT_TRUE(looksPlain(QStringLiteral("Время 07:09:03")));
    ASSERT_TRUE(looksPlain(QStringLiteral("Время 07:09:04")));
    QPalette red = cached.palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    red.setColor(QPalette::WindowText, QColor(0, 0, 255));
    cached.setPalette(red);
    plain.setPalette(red);
    EXPECT_TRUE(looksPlain(QStringLiteral("Время 07:09:04")));
    EXPECT_TRUE(looksPlain(QStringLiteral("Время 07:09:05")));
    useFont(11, QFont::PreferDefault);
    fixSize({QStringLiteral("Время 23:59:59")});
    EXPECT_TRUE(looksPlain(QStringLiteral("Время 07:09:05")));
    EXPECT_TRUE(looksPlain(QStringLiteral("Время 07:09:06")));
    EXPECT_EQ(cached.showsImage(), cached.devicePixelRatio() == 1);
}

TEST_F(CachedLabelTest, ALabelWithoutABackgroundOfItsOwnPaintsAsQLabel)
{
    cached.setAutoFillBackground(false);
    plain.setAutoFillBackground(false);
    useFont(7, QFont::PreferDefault);
    fixSize({QStringLiteral("Время 23:59:59")});
    EXPECT_TRUE(looksPlain(QStringLiteral("Время 07:09:03")));
    EXPECT_FALSE(cached.showsImage());
    cached.setAutoFillBackground(true);
    cached.setText(QStringLiteral("Время 07:09:04")); // not through setCaption
    EXPECT_FALSE(cached.showsImage());
    plain.setText(QStringLiteral("Время 07:09:04"));
    plain.setAutoFillBackground(true);
    EXPECT_EQ(cached.grab().toImage().convertToFormat(QImage::Format_RGB32),
        plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// An opaque label fills its background itself, so Qt does not before each
// paint: where it paints as QLabel, nothing of the image it showed before
// is left in the window.
TEST_F(CachedLabelTest, AnOpaqueLabelPaintedAsQLabelLeavesNothingOfItsImageBehind)
{
    useFont(9, QFont::PreferDefault);
    fixSize({QStringLiteral("включена"), QStringLiteral("выключена")});
    ASSERT_TRUE(looksPlain(QStringLiteral("выключена")));
    ASSERT_TRUE(looksPlain(QStringLiteral("включена")));
    EXPECT_TRUE(cached.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(shown(cached), shown(plain));
    for (const QString &text : {QStringLiteral("вык"), QString()}) {
        cached.setText(text); // not through setCaption: painted as QLabel
        plain.setText(text);
        EXPECT_FALSE(cached.showsImage());
        EXPECT_EQ(shown(cached), shown(plain)) << text.toStdString();
    }
    // Without a background of its own the window beneath shows through.
    cached.setAutoFillBackground(false);
    plain.setAutoFillBackground(false);
    cached.setCaption(QStringLiteral("включена"));
    plain.setText(QStringLiteral("включена"));
    EXPECT_FALSE(cached.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(shown(cached), shown(plain));
}

} // namespace
