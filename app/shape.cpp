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
