#pragma once
// The news bar (Vrh) at the top of the window: the news line Novosti, which the window's ticker
// reveals step by step. Owned by the window; GUI thread.

#include "window/band.h"

class EffectLabel;

class NewsBar : public Band {
    Q_OBJECT
public:
    explicit NewsBar(QWidget* parent);
    // Novosti.
    EffectLabel* news() const { return m_news; }

private:
    EffectLabel* m_news;
};
