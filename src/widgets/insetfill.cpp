/*
 * Watches the child's parent and sets the child's geometry anew at each resize, and once at
 * construction.
 */
#include "widgets/insetfill.h"

#include <QEvent>
#include <QWidget>

InsetFill::InsetFill(QWidget* child, int inset)
    : QObject(child)
    , m_child(child)
    , m_inset(inset) {
    if (QWidget* parent = child->parentWidget())
        parent->installEventFilter(this);
    place();
}

bool InsetFill::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Resize)
        place();
    // The event is never consumed, so the parent still handles its own resize.
    return false;
}

void InsetFill::place() {
    if (QWidget* parent = m_child->parentWidget())
        m_child->setGeometry(parent->rect().adjusted(m_inset, m_inset, -m_inset, -m_inset));
}
