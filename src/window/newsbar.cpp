#include "window/newsbar.h"

#include "widgets/effectlabel.h"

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
