#pragma once
// A coloured rectangle with a pen and a brush: the state indicator, the input
// indicators and the lamp bars. Repaints only when a colour really changes,
// since the tick sets the colours of twenty shapes ten times a second, and
// then only itself.

#include <QColor>
#include <QWidget>

class TShape : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor)
    Q_PROPERTY(QColor penColor READ penColor WRITE setPenColor)

public:
    explicit TShape(QWidget *parent = nullptr);

    QColor brushColor() const { return brush_; }
    void setBrushColor(const QColor &color);
    QColor penColor() const { return pen_; }
    void setPenColor(const QColor &color);

signals:
    void mouseDown(QObject *sender, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void updateOpacity();

    QColor brush_ = Qt::white;
    QColor pen_ = Qt::black;
};
