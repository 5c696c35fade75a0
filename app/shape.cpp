#include "app/shape.h"

#include <QMouseEvent>
#include <QPainter>

TShape::TShape(QWidget *parent)
    : QWidget(parent)
{
    updateOpacity();
}

void TShape::setBrushColor(const QColor &color)
{
    if (color == brush_)
        return;
    brush_ = color;
    updateOpacity();
    update();
}

void TShape::setPenColor(const QColor &color)
{
    if (color == pen_)
        return;
    pen_ = color;
    updateOpacity();
    update();
}

void TShape::updateOpacity()
{
    // Painted in opaque colours the shape covers all of itself, so what lies
    // beneath need not be painted first when it changes colour.
    setAttribute(Qt::WA_OpaquePaintEvent, brush_.alpha() == 255 && pen_.alpha() == 255);
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (testAttribute(Qt::WA_OpaquePaintEvent) && devicePixelRatio() == 1) {
        // Two solid fills give the same pixels as the outline drawn with a
        // pen, at a fraction of the cost: the lamp bars flash all day.
        painter.fillRect(rect(), pen_);
        const QRect inside = rect().adjusted(1, 1, -1, -1);
        if (inside.isValid())
            painter.fillRect(inside, brush_);
        return;
    }
    // Every pixel, whatever the scaling; the outline then goes on top.
    painter.fillRect(rect(), brush_);
    painter.setPen(pen_);
    painter.setBrush(brush_);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TShape::mousePressEvent(QMouseEvent *event)
{
    emit mouseDown(this, event->button());
    QWidget::mousePressEvent(event);
}
