#pragma once
// A label for the captions that change all day, a lamp's words that flash
// with it, the date and time every second: it keeps the pixels of the texts
// it showed last. A text shown before is painted again as the image it was;
// a new one that begins as the last one did has only its changed words or
// numbers written anew, from the space or stop before them on, the same
// pixels as the whole text written at once; and those written lately (the
// seconds of a minute) are kept too, so a new second is mostly two copies
// of pixels. Anything that changes how the label looks (size, font, palette,
// style, scaling, activation) drops the images. Only a plain text set with
// setCaption, left aligned on a background of its own in one solid colour
// at a scale of 1, is kept; any other label paints as QLabel. A label whose
// background is its own and opaque when its caption or palette is set fills
// that background itself, in its paint, so Qt need not before each paint.

#include <QImage>
#include <QLabel>

#include <array>
#include <vector>

class TCachedLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    // As setText, the image of the text made now, outside any paint.
    void setCaption(const QString &text);
    // Whether the text now is painted from its image.
    bool showsImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Shown {
        QString text;
        QImage pixels;
        qint64 paletteKey = 0;
    };
    bool opaqueBackground() const;
    void paintOwnBackground();
    bool keepsImages() const;
    bool fits(const Shown &shown) const;
    // The image of the text now in shown_[0], from the one that was there
    // where it can be, else written whole.
    void makeImage();
    bool writeChangedWords(const Shown &before, QImage &target) const;
    void forget();

    std::array<Shown, 2> shown_; // the newest first
    bool renderingItself_ = false;
    // The kerning of two letters as the font puts them side by side.
    qreal kerning(QChar left, QChar right) const;
    struct Kerning {
        QChar left;
        QChar right;
        qreal amount;
    };
    mutable std::vector<Kerning> kernings_;
    // Where the changed words begin, for the text before them.
    mutable QString startOf_;
    mutable qreal startAt_ = 0;
    // The pixels of changed words written lately, from their start to the
    // label's end: the seconds of a minute, a lamp's words.
    struct Tail {
        qreal start;
        QString text;
        QImage pixels;
        quint64 used;
    };
    static constexpr std::size_t KeptTails = 64;
    mutable std::vector<Tail> tails_;
    mutable quint64 uses_ = 0;
};
