/*
 * Sits on the application object as an event filter and passes key and mouse presses to a handler,
 * which can keep them from their receiver. The predicates look at an event's type before they cast
 * it, so they take an event of any type, though not a null one. isInsideWidget() climbs from a
 * receiver to the nearest widget or window and lets widgetInside() or windowInside() decide from
 * there.
 */
#include "widgets/inputfilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#ifdef LUMRA_WITH_WEBENGINE
#include <QQuickItem>
#include <QQuickWidget>
#endif

InputFilter::InputFilter(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler)) {
    setObjectName(QStringLiteral("MyEvents"));
    // The application must exist by now: one made later is not picked up.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

InputFilter::~InputFilter() {
    // instance() is null once the application object is gone, so a filter that outlives it has
    // nothing to leave.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool InputFilter::eventFilter(QObject* receiver, QEvent* event) {
    // Every event of the program passes here: only input goes on to the handler.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        break;
    default:
        return false;
    }
    // Starts false for each event, so an event is dropped only when the handler asks for it. An
    // empty handler, whose call would throw, lets everything pass.
    bool handled = false;
    if (m_handler)
        m_handler(receiver, event, handled);
    return handled;
}

bool isCtrlNKeyPress(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_N && key->modifiers().testFlag(Qt::ControlModifier);
}

bool isCtrlQKeyPress(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Only the Ctrl bit is tested, so Ctrl+Shift+Q counts as well.
    return key->key() == Qt::Key_Q && key->modifiers().testFlag(Qt::ControlModifier);
}

int volumeKeySteps(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return 0;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Shift is left out of the mask because many keyboard layouts need it to type a plus.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return 0;
    switch (key->key()) {
    case Qt::Key_Plus:
        return 1;
    case Qt::Key_Minus:
        return -1;
    default:
        return 0;
    }
}

bool isEnterKeyPress(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier, so that bit is taken out first; Shift+Return
    // still leaves a bit and is refused.
    if (key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier))
        return false;
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

bool isRightButtonPress(const QEvent* event) {
    // The second of two quick presses arrives as a double-click in place of a press, so both types
    // count.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    return static_cast<const QMouseEvent*>(event)->button() == Qt::RightButton;
}

namespace {

bool widgetInside(const QWidget* widget, const QWidget* container) {
    // Not QWidget::isAncestorOf: that stops at window boundaries, and a popup of the view is
    // still the view's.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == container)
            return true;
    return false;
}

// Whether a widget inside container renders into window.
bool windowInside(const QWindow* window, const QWidget* container) {
#ifdef LUMRA_WITH_WEBENGINE
    // findChildren() searches all levels below container, but does not return container itself.
    const QList<QQuickWidget*> quickWidgets = container->findChildren<QQuickWidget*>();
    for (const QQuickWidget* q : quickWidgets)
        if (q->quickWindow() == window)
            return true;
#endif
    // A native child window of a widget inside container.
    for (const QWidget* w : container->findChildren<QWidget*>())
        if (w->windowHandle() == window && !w->isWindow())
            return true;
    return false;
}

} // namespace

bool isInsideWidget(const QObject* receiver, const QWidget* container) {
    if (!receiver || !container)
        return false;
    // The first widget or window on the way up decides. A receiver with neither above it, such as
    // a plain object without a parent, is outside.
    for (const QObject* o = receiver; o; o = o->parent()) {
#ifdef LUMRA_WITH_WEBENGINE
        // Items of a Qt Quick scene need not have a QObject parent; their window says where
        // they are.
        if (const auto* item = qobject_cast<const QQuickItem*>(o)) {
            // Putting the window in o lets the window check below settle the item in this same
            // pass. An item without a window but with a parent goes on climbing.
            if (item->window())
                o = item->window();
            else if (!o->parent())
                return false;
        }
#endif
        if (o->isWidgetType())
            return widgetInside(static_cast<const QWidget*>(o), container);
        if (o->isWindowType()) {
            // Climb native parents: a child window of a window inside counts too.
            for (const QWindow* w = static_cast<const QWindow*>(o); w; w = w->parent())
                if (windowInside(w, container))
                    return true;
            return false;
        }
    }
    return false;
}
