#include "window/newsbar.h"

#include "widgets/effectlabel.h"
#include "widgets/tooltiptext.h"
#include "window/ticker.h"

NewsBar::NewsBar(QWidget* parent)
    : Band(parent, "Vrh", "TRACKBAR")
    , m_news(new EffectLabel(this)) {
    m_news->setObjectName(QStringLiteral("Novosti"));
    m_news->move(3, 1);
    m_news->setText(QString());
    // The ticker widens the label a step at a time, and what it showed stays where it was:
    // only the strip a step reveals is painted.
    m_news->setAttribute(Qt::WA_StaticContents);
}

void NewsBar::showNews(const QString& text) {
    m_news->setText(text);
    m_news->setToolTip(text.isEmpty() ? QString() : toolTipText({text}));
    m_news->setAccessibleDescription(text); // plain, not the tooltip's markup
}

int NewsBar::lineWidth() const {
    return m_news->width();
}

int NewsBar::advanceTicker(int newsWidth, int holdCount) {
    const TickerStep step = nextTickerStep(m_news->width(), newsWidth, holdCount);
    m_news->resize(step.width, m_news->height());
    return step.holdCount;
}

void NewsBar::setTextColour(const QColor& colour) {
    m_news->setTextColor(colour);
}
