#pragma once
// What the controller derives from the text of a box, kept up to date at
// every change of that text, typed, chosen or set by the program, so the tick
// reads a value instead of copying and parsing the text again.

#include <QComboBox>

namespace kvelto
{

// Calls take(text) with the box's text now and after every change of it.
template <typename Take> void followText(QComboBox *box, QObject *context, Take take)
{
    QObject::connect(box, &QComboBox::currentTextChanged, context, take);
    take(box->currentText());
}

} // namespace kvelto
