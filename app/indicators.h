#pragma once
// How the controller paints: the toolkit's named colours, and captions that
// are replaced only when their text changes (the tick sets them ten times a
// second, a repaint is wanted only when something shows differently).

#include <QColor>
#include <QLabel>
#include <QString>
#include <QStringList>

namespace kvelto
{

inline constexpr QColor clLime{0, 255, 0};
inline constexpr QColor clGreen{0, 128, 0};
inline constexpr QColor clRed{255, 0, 0};
inline constexpr QColor clMaroon{128, 0, 0};
inline constexpr QColor clFuchsia{255, 0, 255};
inline constexpr QColor clPurple{128, 0, 128};
inline constexpr QColor clAqua{0, 255, 255};
inline constexpr QColor clYellow{255, 255, 0};
inline constexpr QColor clGray{128, 128, 128};

// A caption that changes all day keeps one size, that of the widest of its
// texts: a label whose size hint followed its text would have the window's
// layout redone, and the whole window painted, at every change.
inline void fixToWidest(QLabel *label, const QStringList &texts)
{
    const QString shown = label->text();
    QSize widest = label->sizeHint();
    for (const QString &text : texts) {
        label->setText(text);
        widest = widest.expandedTo(label->sizeHint());
    }
    label->setText(shown);
    label->setFixedSize(widest);
}

inline void setCaption(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// An indicator's colour as the tick decides it, always one of the named
// colours above: the tick gives twenty indicators their colours ten times a
// second, and the indicators are painted once it is over, only those whose
// colour changed, and not at all while the window is never shown.
class IndicatorColour
{
public:
    void setBrushColor(const QColor &colour) { colour_ = &colour; }
    // A colour made on the spot would be gone before the tick's end.
    void setBrushColor(const QColor &&) = delete;

    // The colour to paint, or nullptr when the indicator shows it already.
    const QColor *unpainted() const { return colour_ != painted_ ? colour_ : nullptr; }
    void painted() { painted_ = colour_; }

private:
    const QColor *colour_ = nullptr;
    const QColor *painted_ = nullptr;
};

} // namespace kvelto
