#include "widgets/effectlabel.h"

#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QtMath>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Pieces are about this many characters long, cut after a blank where one comes soon after.
constexpr qsizetype PieceLength = 256;
constexpr qsizetype BlankSearch = 64;
// How far the two box passes of the blur reach to either side.
constexpr int BlurReach = 2 * (EffectLabel::ShadowBlur / 2);

// Whether a piece may end before position i: not inside a surrogate pair, and not in front of
// a character that joins the one before it.
bool canCutBefore(const QString& text, qsizetype i) {
    if (i <= 0 || i >= text.size())
        return true;
    const QChar c = text.at(i);
    const QChar before = text.at(i - 1);
    if (c.isLowSurrogate() || c.isMark() || c == QChar(0x200D) || before == QChar(0x200D))
        return false;
    return true;
}

quint16 bigEndian16(const QByteArray& table, int offset) {
    return quint16((uchar(table.at(offset)) << 8) | uchar(table.at(offset + 1)));
}

// One pass of a box blur of the given radius over an 8-bit alpha image, along rows or columns.
void boxBlur(QImage& alpha, int radius, bool alongRows) {
    const int w = alpha.width();
    const int h = alpha.height();
    const int lines = alongRows ? h : w;
    const int length = alongRows ? w : h;
    const int window = 2 * radius + 1;
    std::vector<int> source(length);
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> uchar& {
            return alongRows ? alpha.scanLine(line)[i] : alpha.scanLine(i)[line];
        };
        for (int i = 0; i < length; ++i)
            source[i] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? source[i] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = uchar(sum / window);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            if (leaving >= 0)
                sum -= source[leaving];
            if (entering < length)
                sum += source[entering];
        }
    }
}

} // namespace

EffectLabel::EffectLabel(QWidget* parent)
    : EffectLabel(QString(), parent) {}

EffectLabel::EffectLabel(const QString& text, QWidget* parent)
    : QLabel(parent) {
    // Set before any text: QLabel would read a text that looks like markup as rich text.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setText(text);
}

void EffectLabel::setText(const QString& text) {
    QLabel::setText(text);
    layOutText();
    sizeToText();
    update();
}

void EffectLabel::setTextColor(const QColor& colour) {
    m_textColor = colour;
    update();
}

void EffectLabel::setShadowColor(const QColor& colour) {
    m_shadowColor = colour;
    m_shadow = QImage();
    update();
}

void EffectLabel::setDockedRight(bool docked) {
    m_dockedRight = docked;
}

int EffectLabel::lineHeight(const QFont& font) {
    static QHash<QString, int> heights;
    const QString key = font.key();
    if (auto it = heights.constFind(key); it != heights.constEnd())
        return *it;
    int height = QFontMetrics(font).height();
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray head = raw.fontTable("head");
    if (os2.size() >= 78 && head.size() >= 20) {
        const int unitsPerEm = bigEndian16(head, 18);
        const qreal pixels = raw.pixelSize();
        if (unitsPerEm > 0) {
            const int ascent = qRound(bigEndian16(os2, 74) * pixels / unitsPerEm);
            const int descent = qRound(bigEndian16(os2, 76) * pixels / unitsPerEm);
            height = qMax(height, ascent + descent);
        }
    }
    heights.insert(key, height);
    return height;
}

qsizetype EffectLabel::layOut(const QFont& font, const QString& text, QList<Piece>& pieces,
                              qsizetype from, qreal x, qsizetype until) {
    const QFontMetricsF exact(font);
    qreal left = pieces.isEmpty() ? 0 : pieces.last().left + pieces.last().width;
    while (from < qMin(text.size(), until) && left <= x) {
        qsizetype end = qMin(text.size(), from + PieceLength);
        const qsizetype blank = QStringView(text).mid(end, BlankSearch).indexOf(u' ');
        if (blank >= 0)
            end += blank + 1;
        while (!canCutBefore(text, end))
            ++end;
        const qreal width = exact.horizontalAdvance(text.mid(from, end - from));
        pieces.append({from, end - from, left, width});
        left += width;
        from = end;
    }
    return from;
}

QSize EffectLabel::measure(const QFont& font, const QString& text, QList<Piece>& pieces,
                           qsizetype* laidOut) {
    pieces.clear();
    *laidOut = 0;
    // An empty text measures as one blank, and draws nothing.
    const int height = lineHeight(font);
    if (text.isEmpty())
        return {QFontMetrics(font).horizontalAdvance(u' '), height};
    if (text.size() <= PieceLength) {
        const int width = QFontMetrics(font).horizontalAdvance(text);
        pieces.append({0, text.size(), 0, qreal(width)});
        *laidOut = text.size();
        return {width, height};
    }
    const qsizetype from =
        layOut(font, text, pieces, 0, std::numeric_limits<qreal>::max(), LongText);
    *laidOut = from;
    const qreal measured = pieces.last().left + pieces.last().width;
    const qreal rest = measured / qreal(from) * qreal(text.size() - from);
    return {int(qMin<qreal>(std::numeric_limits<int>::max() / 2, qCeil(measured + rest))), height};
}

void EffectLabel::layOutText() {
    m_extent = measure(font(), text(), m_pieces, &m_laidOut);
    m_shadow = QImage();
}

QSize EffectLabel::sizeForText(const QString& text) const {
    if (text == this->text())
        return sizeHint();
    QList<Piece> pieces;
    qsizetype laidOut = 0;
    return measure(font(), text, pieces, &laidOut) + QSize(ShadowMargin, ShadowMargin);
}

QSize EffectLabel::sizeHint() const {
    return m_extent + QSize(ShadowMargin, ShadowMargin);
}

QSize EffectLabel::minimumSizeHint() const {
    return sizeHint();
}

void EffectLabel::sizeToText() {
    const QSize size = sizeHint();
    if (m_dockedRight) {
        const int right = x() + width();
        setGeometry(right - size.width(), y(), size.width(), height());
    } else {
        resize(size);
    }
}

void EffectLabel::drawPieces(QPainter& painter, QPointF origin, qreal fromX, qreal toX) const {
    // The rest of a long text is laid out as far as this paint reaches, once.
    if (m_laidOut < text().size())
        m_laidOut = layOut(font(), text(), m_pieces, m_laidOut, toX - origin.x(), text().size());
    // The first piece that ends right of fromX, then on while they start left of toX.
    auto it = std::upper_bound(m_pieces.cbegin(), m_pieces.cend(), fromX - origin.x(),
                               [](qreal x, const Piece& p) { return x < p.left + p.width; });
    const QString& all = text();
    for (; it != m_pieces.cend() && origin.x() + it->left < toX; ++it) {
        const QRectF place(origin.x() + it->left, origin.y(), it->width, m_extent.height());
        painter.drawText(place,
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                         all.mid(it->start, it->length));
    }
}

QImage EffectLabel::shadowImage(int first, int last, int height) const {
    QImage alpha(last - first, height, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter a(&alpha);
        a.setFont(font());
        a.setPen(Qt::black);
        drawPieces(a, QPointF(ShadowBlur - first, ShadowBlur), 0, alpha.width());
    }
    // Two box passes of half the blur each way come close to a soft gaussian edge.
    for (int pass = 0; pass < 2; ++pass) {
        boxBlur(alpha, ShadowBlur / 2, true);
        boxBlur(alpha, ShadowBlur / 2, false);
    }
    QImage shadow(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(m_shadowColor);
    {
        QPainter s(&shadow);
        s.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        s.drawImage(0, 0, alpha);
    }
    return shadow;
}

void EffectLabel::paintEvent(QPaintEvent* event) {
    // Only what this paint shows: a tick of the ticker paints the strip it reveals.
    const QRect area = event->rect() & rect();
    if (area.isEmpty() || m_pieces.isEmpty())
        return;
    // The text starts where the shadow's blur reaches the label's edge on the left.
    const int textLeft = ShadowBlur - ShadowOffset;
    const int textTop = (height() - m_extent.height()) / 2;
    QPainter p(this);
    p.setFont(font());

    // The shadow is the text blurred, ShadowOffset right of and below it, in an image that
    // leaves the blur room on every side. Its columns in the area depend on the text up to
    // BlurReach beyond, so that much more is drawn and blurred, and only the area is shown.
    const QPoint shadowAt(textLeft + ShadowOffset - ShadowBlur,
                          textTop + ShadowOffset - ShadowBlur);
    const QSize shadowSize = m_extent + QSize(ShadowMargin, ShadowMargin);
    const int first = qMax(0, area.left() - shadowAt.x() - BlurReach);
    const int last = qMin(shadowSize.width(), area.right() + 1 - shadowAt.x() + BlurReach);
    if (first < last) {
        p.save();
        p.setClipRect(area);
        if (shadowSize.width() <= CachedShadowWidth) {
            // A text a few screens wide at most: its whole shadow is made once and each paint
            // shows its part of it, the same pixels a shadow of the strip gives.
            if (m_shadow.isNull())
                m_shadow = shadowImage(0, shadowSize.width(), shadowSize.height());
            p.drawImage(shadowAt, m_shadow);
        } else {
            p.drawImage(shadowAt.x() + first, shadowAt.y(),
                        shadowImage(first, last, shadowSize.height()));
        }
        p.restore();
    }
    p.setPen(m_textColor);
    drawPieces(p, QPointF(textLeft, textTop), area.left(), area.right() + 1);
}

void EffectLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void EffectLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        layOutText();
        sizeToText();
    }
}
