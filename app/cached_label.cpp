#include "app/cached_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{

bool isBreak(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char(':') || c == QLatin1Char('.');
}

} // namespace

void TCachedLabel::setCaption(const QString &text)
{
    if (text == QLabel::text())
        return;
    setText(text);
    paintOwnBackground();
    if (!isVisible() || !keepsImages())
        return;
    if (fits(shown_[1]) && shown_[1].text == text)
        std::swap(shown_[0], shown_[1]); // shown before: the flash of a lamp
    else
        makeImage();
}

bool TCachedLabel::opaqueBackground() const
{
    const QBrush &background = palette().brush(backgroundRole());
    return autoFillBackground() && background.style() == Qt::SolidPattern && background.color().alpha() == 255
        && !testAttribute(Qt::WA_StyledBackground);
}

void TCachedLabel::paintOwnBackground()
{
    // Qt would fill an opaque label's background with a painter of its own
    // before each paint, only for the image to cover it: the label fills it
    // itself where it needs to.
    setAttribute(Qt::WA_OpaquePaintEvent, opaqueBackground());
}

bool TCachedLabel::keepsImages() const
{
    const QString shown = text();
    return opaqueBackground() && devicePixelRatio() == 1 && !shown.isEmpty()
        && (textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(shown)))
        && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))
        && !wordWrap() && !buddy();
}

bool TCachedLabel::fits(const Shown &shown) const
{
    return !shown.pixels.isNull() && shown.pixels.size() == size()
        && shown.paletteKey == palette().cacheKey();
}

void TCachedLabel::makeImage()
{
    // The older image's memory takes the new one, so the label's images
    // are made without allocating once it has two.
    std::swap(shown_[0], shown_[1]);
    Shown &made = shown_[0];
    const Shown &before = shown_[1];
    made.text = text();
    made.paletteKey = palette().cacheKey();
    if (made.pixels.size() != size() || made.pixels.format() != QImage::Format_RGB32)
        made.pixels = QImage(size(), QImage::Format_RGB32);
    // Fonts take their size in pixels from the resolution of what they are
    // written on: the label's.
    const int dotsPerMeterX = qRound(logicalDpiX() / 0.0254);
    const int dotsPerMeterY = qRound(logicalDpiY() / 0.0254);
    if (made.pixels.dotsPerMeterX() != dotsPerMeterX || made.pixels.dotsPerMeterY() != dotsPerMeterY) {
        made.pixels.setDotsPerMeterX(dotsPerMeterX);
        made.pixels.setDotsPerMeterY(dotsPerMeterY);
    }
    if (fits(before) && writeChangedWords(before, made.pixels))
        return;
    // Whole, as the label paints itself in the window.
    renderingItself_ = true;
    render(&made.pixels, QPoint(), QRegion(rect()), QWidget::DrawWindowBackground);
    renderingItself_ = false;
}

bool TCachedLabel::writeChangedWords(const Shown &before, QImage &target) const
{
    const QString now = text();
    const int align = QStyle::visualAlignment(layoutDirection(), alignment());
    // Where QLabel writes its text: in its contents, at its left.
    if (!(align & Qt::AlignLeft) || frameWidth() != 0 || margin() != 0 || indent() > 0
        || now.contains(QLatin1Char('\n')) || now.contains(QLatin1Char('&'))
        || before.text.contains(QLatin1Char('&')) || layoutDirection() != Qt::LeftToRight
        || now.isRightToLeft() || before.text.isRightToLeft())
        return false;
    if (before.text.isEmpty())
        return false;
    qsizetype differs = 0;
    while (differs < now.size() && differs < before.text.size() && now[differs] == before.text[differs])
        ++differs;
    // From the space or stop before the first change: the words and
    // numbers before it keep their pixels, no glyph reaches across one.
    if (differs == 0 || differs == now.size())
        return false;
    qsizetype from = differs;
    while (from > 0 && !isBreak(now[from - 1]))
        --from;
    if (from <= 0)
        return false;
    // A view: a second whose number is kept allocates nothing.
    const QStringView changed = QStringView(now).mid(from);
    // Where the whole text would put the first changed letter: the width of
    // what comes before it, the same for a minute of seconds, and the
    // kerning of the pair across the break, the same for ever.
    if (QStringView(now).left(from) != startOf_) {
        startOf_ = now.left(from);
        startAt_ = QFontMetricsF(font(), this).horizontalAdvance(startOf_);
    }
    const qreal start = contentsRect().left() + startAt_ + kerning(now[from - 1], now[from]);
    const int erase = int(std::floor(start));

    std::memcpy(target.bits(), before.pixels.constBits(), std::size_t(target.sizeInBytes()));
    const QSize tailSize(width() - erase, height());
    ++uses_;
    for (Tail &tail : tails_) {
        if (tail.start == start && tail.pixels.size() == tailSize && tail.text == changed) {
            tail.used = uses_;
            const std::size_t row = std::size_t(tailSize.width()) * sizeof(QRgb);
            for (int y = 0; y < tailSize.height(); ++y)
                std::memcpy(target.scanLine(y) + std::size_t(erase) * sizeof(QRgb),
                    tail.pixels.constScanLine(y), row);
            return true;
        }
    }
    QPainter painter(&target);
    painter.setFont(font());
    painter.fillRect(QRect(erase, 0, width() - erase, height()), palette().brush(backgroundRole()));
    QStyleOption option;
    option.initFrom(this);
    // The style writes at whole pixels; the rest of the start goes in the
    // painter's position, so each glyph lands where the whole text had it.
    QRect words = contentsRect();
    words.setLeft(erase);
    painter.translate(start - erase, 0);
    const int flags = align | Qt::TextForceLeftToRight;
    style()->drawItemText(
        &painter, words, flags, option.palette, isEnabled(), changed.toString(), foregroundRole());
    painter.end();
    // Kept for the next time: the seconds come round every minute.
    Tail made{start, changed.toString(), target.copy(QRect(QPoint(erase, 0), tailSize)), uses_};
    if (tails_.size() < KeptTails) {
        tails_.push_back(std::move(made));
    } else {
        auto oldest = std::min_element(
            tails_.begin(), tails_.end(), [](const Tail &a, const Tail &b) { return a.used < b.used; });
        *oldest = std::move(made);
    }
    return true;
}

qreal TCachedLabel::kerning(QChar left, QChar right) const
{
    for (const Kerning &pair : kernings_)
        if (pair.left == left && pair.right == right)
            return pair.amount;
    const QFontMetricsF metrics(font(), this);
    const QString both = QString(left) + right;
    const qreal amount = metrics.horizontalAdvance(both) - metrics.horizontalAdvance(left)
        - metrics.horizontalAdvance(right);
    // Few pairs come across a break: a stop or colon and a digit, mostly.
    if (kernings_.size() < 64)
        kernings_.push_back({left, right, amount});
    return amount;
}

bool TCachedLabel::showsImage() const
{
    return fits(shown_[0]) && shown_[0].text == text() && keepsImages();
}

void TCachedLabel::paintEvent(QPaintEvent *event)
{
    if (!renderingItself_ && showsImage()) {
        QPainter(this).drawImage(0, 0, shown_[0].pixels);
        return;
    }
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        QPainter(this).fillRect(rect(), palette().brush(backgroundRole()));
    QLabel::paintEvent(event);
}

void TCachedLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ContentsRectChange: forget(); break;
    default: break;
    }
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        paintOwnBackground();
    QLabel::changeEvent(event);
}

void TCachedLabel::resizeEvent(QResizeEvent *event)
{
    forget();
    QLabel::resizeEvent(event);
}

void TCachedLabel::forget()
{
    startOf_.clear();
    tails_.clear();
    kernings_.clear();
    for (Shown &shown : shown_)
        shown.text.clear();
}
