// The coloured rectangles of the window: what they look like, and that a new
// colour repaints the rectangle alone, not what lies beneath it.
#include "app/shape.h"

#include <QImage>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// A parent that counts how often it is painted.
class CountingParent final : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

TEST(ShapeTest, AnOutlineInThePenColourAroundTheBrushColour)
{
    TShape shape;
    shape.resize(9, 9);
    shape.setPenColor(QColor(0, 128, 0));
    shape.setBrushColor(QColor(0, 255, 0));
    const QImage image = shape.grab().toImage();
    ASSERT_EQ(image.size(), QSize(9, 9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool edge = x == 0 || y == 0 || x == 8 || y == 8;
            EXPECT_EQ(image.pixelColor(x, y), edge ? QColor(0, 128, 0) : QColor(0, 255, 0)) << x << "," << y;
        }
}

TEST(ShapeTest, ANewColourRepaintsTheShapeAlone)
{
    CountingParent parent;
    parent.resize(60, 60);
    auto *shape = new TShape(&parent);
    shape->setGeometry(10, 10, 9, 9);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QTest::qWait(50);
    const int before = parent.paints;

    shape->setBrushColor(Qt::red);
    QTest::qWait(50);
    EXPECT_EQ(parent.paints, before);
    EXPECT_EQ(shape->grab().toImage().pixelColor(4, 4), QColor(Qt::red));

    // A colour that lets the parent show through needs the parent painted.
    shape->setBrushColor(QColor(255, 0, 0, 128));
    QTest::qWait(50);
    EXPECT_GT(parent.paints, before);
}

} // namespace
