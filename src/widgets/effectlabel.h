#pragma once
// A label drawn in its own text colour over a soft shadow (blur 4 px, offset 1 px right and
// down), that sizes itself to its text whenever the text changes: text width + 8, text height
// + 8, the 8 pixels being the shadow's reach. A width given from outside (the news ticker) is
// kept and clips the text at the right edge. Screen readers get the current text as its name.
//
// Its texts come from servers (the list's news text, stream titles), so they are plain text
// only: no markup is read, no resource a text names is loaded, for painting and accessible
// names alike. A text is laid out in pieces, each once; a paint draws (and blurs the shadow
// of) only the pieces inside the area it paints, so a news text of a megabyte costs a tick no
// more than a short one. Of a text longer than LongText characters only the first LongText
// are measured when it is set, the width of the rest is told from their average; the rest is
// laid out as far as a paint reaches. The shadow of a text at most CachedShadowWidth pixels
// wide (the news line, a status text) is blurred once, when first painted, and kept: a tick
// then draws the text of its strip and copies the shadow's.

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QList>

class EffectLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int ShadowMargin = 8;
    static constexpr int ShadowBlur = 4;
    static constexpr int ShadowOffset = 1;
    static constexpr qsizetype LongText = 16384;
    static constexpr int CachedShadowWidth = 4096; // its image: at most some 0.5 MiB

    explicit EffectLabel(QWidget* parent = nullptr);
    explicit EffectLabel(const QString& text, QWidget* parent = nullptr);

    // Sets the text and sizes the label to it. Hides QLabel::setText on purpose: the window's
    // members are EffectLabels, so every text change goes through here.
    void setText(const QString& text);

    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& colour);
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& colour);

    // A label docked at its band's right edge keeps its right edge and its height when it
    // sizes itself; the others keep their left top corner.
    bool isDockedRight() const { return m_dockedRight; }
    void setDockedRight(bool docked);

    // The size the label takes for text: its extent (one blank when empty) + 8 each way.
    QSize sizeForText(const QString& text) const;
    // The size it took for its current text; what layouts get, without measuring anew.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height of a line of text in font as Windows measures it (the font's Windows ascent
    // and descent, each rounded), which counts the internal leading that Qt's metrics leave
    // out for some fonts (Tahoma 11 px: 13, where Qt says 11).
    static int lineHeight(const QFont& font);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A stretch of the text laid out on its own, and where it starts on the line.
    struct Piece {
        qsizetype start;
        qsizetype length;
        qreal left;
        qreal width;
    };
    // Cuts pieces off text from where pieces ends (character from) until they reach right of
    // x, or the text ends, or a piece ends at or after character until; returns where the next
    // piece starts.
    static qsizetype layOut(const QFont& font, const QString& text, QList<Piece>& pieces,
                            qsizetype from, qreal x, qsizetype until);
    // Lays out the first LongText characters of text into pieces, returns its extent.
    static QSize measure(const QFont& font, const QString& text, QList<Piece>& pieces,
                         qsizetype* laidOut);
    void layOutText();
    void sizeToText();
    // Draws the pieces of the text that reach into [fromX, toX), the line starting at origin.
    void drawPieces(QPainter& painter, QPointF origin, qreal fromX, qreal toX) const;
    // The shadow's columns [first, last) of the whole shadow (the text's extent and the shadow
    // margin), height pixels high, in the shadow colour.
    QImage shadowImage(int first, int last, int height) const;

    QColor m_textColor{0x80, 0x80, 0x80};
    QColor m_shadowColor{Qt::black};
    bool m_dockedRight = false;
    // The pieces of the current text laid out so far, in order, and where the rest starts.
    mutable QList<Piece> m_pieces;
    mutable qsizetype m_laidOut = 0;
    QSize m_extent; // of the current text (one blank when empty), without the shadow margin
    mutable QImage m_shadow; // the whole shadow, once painted (a text of a few screens at most)
};
