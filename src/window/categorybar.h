#pragma once
// The category bar (Dugmici): the seven category buttons, each named after the list section it
// shows and showing pressed while that category is on view, and the author label docked at the
// right. Owned by the window; GUI thread.

#include "window/band.h"

#include <QList>
#include <QString>

class EffectLabel;
class QPushButton;

class CategoryBar : public Band {
    Q_OBJECT
public:
    explicit CategoryBar(QWidget* parent);

    // In the order of the bar: BiH, CG, CRO, MK, SLO, SRB, OSTALI.
    const QList<QPushButton*>& buttons() const { return m_buttons; }
    // The button of that section; null for a name that has none.
    QPushButton* button(const QString& section) const;
    // Autor.
    EffectLabel* author() const { return m_author; }
    // Shows button alone pressed (also when the listener just toggled it off), without a
    // categoryToggled for any of them.
    void setPressed(QPushButton* button);
    // No button pressed: the view of all stations.
    void clearPressed();
    // After the bar's width changed: the author label stays at the right edge.
    void layOut();

signals:
    // The listener worked a category button: toggled, not clicked, since a screen reader's
    // "Toggle" action calls toggle() and emits no clicked(), and the category must switch
    // however the button is worked.
    void categoryToggled(QPushButton* button);

private:
    QList<QPushButton*> m_buttons;
    EffectLabel* m_author;
    bool m_settingButtons = false;
};
