#pragma once
// How the controller paints: the toolkit's named colours, and captions that
// are replaced only when their text changes (the tick sets them ten times a
// second, a repaint is wanted only when something shows differently).

#include <QColor>
#include <QLabel>
#include <QString>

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

inline void setCaption(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace kvelto
