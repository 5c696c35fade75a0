// The coloured rectangles of the window: what they look like, and that a new
// colour repaints the rectangle alone, not what lies beneath it.
#include "app/shape.h"

#include <QImage>
#include <QPainter>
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

// Counts the paints of a widget it watches.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget *watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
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

TEST(ShapeTest, OpaqueOrNotEveryPixelIsAsTheOutlineDrawnWithAPenMakesIt)
{
    // What a pen's outline over the brush gives, painted the plain way.
    const auto drawn = [](QSize size, const QColor &pen, const QColor &brush) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(image.rect(), brush);
        painter.setPen(pen);
        painter.setBrush(brush);
        painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
        return image;
    };
    const struct {
        QSize size;
        QColor pen;
        QColor brush;
    } cases[] = {
        {{73, 25}, Qt::black, QColor(0, 255, 0)},
        {{17, 17}, QColor(0, 128, 0), QColor(128, 0, 128)},
        {{2, 2}, Qt::black, Qt::red},
        {{1, 5}, Qt::black, Qt::red},
        {{9, 9}, QColor(0, 0, 0, 100), QColor(255, 0, 0, 128)},
    };
    for (const auto &c : cases) {
        QWidget parent;
        parent.setAutoFillBackground(true);
        parent.setPalette(QPalette(Qt::white));
        auto *shape = new TShape(&parent);
        shape->setGeometry(QRect(QPoint(0, 0), c.size));
        parent.resize(c.size);
        shape->setPenColor(c.pen);
        shape->setBrushColor(c.brush);
        EXPECT_EQ(parent.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            drawn(c.size, c.pen, c.brush))
            << c.size.width() << "x" << c.size.height() << " " << c.brush.name(QColor::HexArgb).toStdString();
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
    // Everything painted now and every pending request handled: nothing is
    // left to paint.
    QCoreApplication::processEvents();
    parent.repaint();
    QCoreApplication::processEvents();
    const int before = parent.paints;
    PaintCounter shapePaints(shape);

    shape->setBrushColor(Qt::red);
    // The window's paint that has the shape in it has the parent too, if at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shapePaints.paints > 0; }));
    EXPECT_EQ(parent.paints, before);
    EXPECT_EQ(shape->grab().toImage().pixelColor(4, 4), QColor(Qt::red));

    // A colour that lets the parent show through needs the parent painted.
    shape->setBrushColor(QColor(255, 0, 0, 128));
    EXPECT_TRUE(QTest::qWaitFor([&] { return parent.paints > before; }));
}

} // namespace
