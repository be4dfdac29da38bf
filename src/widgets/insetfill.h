#pragma once
// Keeps a widget filling its parent at a fixed inset from the parent's outer edge, whatever frame
// or style-sheet border the parent draws (a layout would add those to the inset).

#include <QObject>

class QWidget;

class InsetFill : public QObject {
    Q_OBJECT
public:
    // Owned by child; follows every resize of child's parent.
    InsetFill(QWidget* child, int inset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* m_child;
    int m_inset;
};
