#pragma once
// A telephone box with the mask "(000)000-0000". Its text, as stored and as
// sent, is always the 13-character form with a space for each empty digit
// position: "(   )   -    " for an empty box.

#include <QLineEdit>

class TMaskEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

    // The full 13-character text, mask literals and blanks included.
    QString maskedText() const { return displayText(); }
};
