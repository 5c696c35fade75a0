#pragma once
// A telephone box with the mask "(000)000-0000". It shows "_" in each empty
// digit position; its text, as stored and as sent, is always the
// 13-character form with a space there: "(   )   -    " for an empty box.

#include <QLineEdit>

class TMaskEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

    // The full 13-character text, mask literals and blanks included.
    QString maskedText() const
    {
        // Only a digit can fill a position, so every '_' is an empty one.
        QString text = displayText();
        text.replace(u'_', u' ');
        return text;
    }
    // Takes that form back. A space is no digit: given to setText() as it
    // is, it would pull the digits after it forward into its place.
    void setMaskedText(QString text)
    {
        text.replace(u' ', u'_');
        setText(text);
    }
};
