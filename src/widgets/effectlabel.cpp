#include "widgets/effectlabel.h"

#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>

#include <vector>

namespace {

// The text's extent as the label measures it; an empty text measures as one blank.
QSize textExtent(const QFont& font, const QString& text) {
    const QString measured = text.isEmpty() ? QStringLiteral(" ") : text;
    return {QFontMetrics(font).horizontalAdvance(measured), EffectLabel::lineHeight(font)};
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
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setText(text);
}

void EffectLabel::setText(const QString& text) {
    QLabel::setText(text);
    m_shadowStale = true;
    sizeToText();
    update();
}

void EffectLabel::setTextColor(const QColor& colour) {
    m_textColor = colour;
    update();
}

void EffectLabel::setShadowColor(const QColor& colour) {
    m_shadowColor = colour;
    m_shadowStale = true;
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

QSize EffectLabel::sizeForText(const QString& text) const {
    return textExtent(font(), text) + QSize(ShadowMargin, ShadowMargin);
}

void EffectLabel::sizeToText() {
    const QSize size = sizeForText(text());
    if (m_dockedRight) {
        const int right = x() + width();
        setGeometry(right - size.width(), y(), size.width(), height());
    } else {
        resize(size);
    }
}

void EffectLabel::renderShadow() {
    m_shadowStale = false;
    const QSize extent = textExtent(font(), text());
    if (text().isEmpty()) {
        m_shadow = QImage();
        return;
    }
    // The shadow's text stands at (blur + offset - offset) inside an image that leaves the
    // blur room on every side.
    QImage alpha(extent + QSize(ShadowMargin, ShadowMargin), QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter p(&alpha);
        p.setFont(font());
        p.setPen(Qt::black);
        p.drawText(QRect(QPoint(ShadowBlur, ShadowBlur), extent),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    // Two box passes of half the blur each way come close to a soft gaussian edge.
    for (int pass = 0; pass < 2; ++pass) {
        boxBlur(alpha, ShadowBlur / 2, true);
        boxBlur(alpha, ShadowBlur / 2, false);
    }
    m_shadow = QImage(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    m_shadow.fill(m_shadowColor);
    QPainter p(&m_shadow);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, alpha);
}

void EffectLabel::paintEvent(QPaintEvent*) {
    if (m_shadowStale)
        renderShadow();
    const QSize extent = textExtent(font(), text());
    // The text starts where the shadow's blur reaches the label's edge on the left.
    const int textLeft = ShadowBlur - ShadowOffset;
    const int textTop = (height() - extent.height()) / 2;
    QPainter p(this);
    if (!m_shadow.isNull())
        p.drawImage(textLeft + ShadowOffset - ShadowBlur, textTop + ShadowOffset - ShadowBlur,
                    m_shadow);
    p.setFont(font());
    p.setPen(m_textColor);
    p.drawText(QRect(QPoint(textLeft, textTop), extent),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void EffectLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void EffectLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_shadowStale = true;
        sizeToText();
    }
}
