#pragma once
// The news bar (Vrh) at the top of the window: the news line Novosti, which the window's ticker
// reveals step by step. Owned by the window; GUI thread.

#include "window/band.h"

class EffectLabel;
class QColor;
class QString;

class NewsBar : public Band {
    Q_OBJECT
public:
    explicit NewsBar(QWidget* parent);
    // Novosti.
    EffectLabel* news() const { return m_news; }
    // The news text on the line (as the list pushed it), and the whole of it, as text, in the
    // tooltip and the accessible description: the ticker never shows the end of a line wider
    // than the window.
    void showNews(const QString& text);
    // How wide the line is now; the ticker widens it a step at a time.
    int lineWidth() const;
    // One tick of the ticker over a text newsWidth wide: the line widened a step, or held, or
    // hidden to start again; returns the new hold count.
    int advanceTicker(int newsWidth, int holdCount);
    void setTextColour(const QColor& colour);

private:
    EffectLabel* m_news;
};
