/*
 * Turns unmodified navigation keys into signals for the list and leaves all other keys to
 * QLineEdit.
 */
#include "widgets/searchline.h"

#include <QKeyEvent>

SearchLine::SearchLine(QWidget* parent)
    : QLineEdit(parent) {
    setAccessibleName(QStringLiteral("Trazi"));
    setPlaceholderText(QStringLiteral("Trazi"));
    setClearButtonEnabled(false);
    // A station's caption is at most a profile value long.
    setMaxLength(2048);
}

void SearchLine::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter and arrows carry KeypadModifier; without that bit they count as
    // unmodified keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Up:
            emit stepRequested(-1);
            return;
        case Qt::Key_Down:
            emit stepRequested(1);
            return;
        case Qt::Key_PageUp:
            emit stepRequested(-10);
            return;
        case Qt::Key_PageDown:
            emit stepRequested(10);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit playRequested();
            return;
        case Qt::Key_Escape:
            emit closeRequested();
            return;
        default:
            break;
        }
    }
    // Reached by ordinary typing and by keys with Shift, Ctrl or Alt, so Shift+Up, for one, does
    // not step through the rows.
    QLineEdit::keyPressEvent(event);
}
