#include "shape.h"

#include <QMouseEvent>
#include <QPainter>

TShape::TShape(QWidget *parent)
    : QWidget(parent)
{
}

void TShape::setBrushColor(const QColor &color)
{
    if (color == brush_)
        return;
    brush_ = color;
    update();
}

void TShape::setPenColor(const QColor &color)
{
    if (color == pen_)
        return;
    pen_ = color;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(pen_);
    painter.setBrush(brush_);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TShape::mousePressEvent(QMouseEvent *event)
{
    emit mouseDown(this, event->button());
    QWidget::mousePressEvent(event);
}
