#pragma once
// The application-wide input filter: one event filter on the QApplication that sees every event
// before its receiver does and lets a handler drop it.

#include <QObject>

#include <functional>

class QEvent;
class QWidget;

class InputFilter : public QObject {
    Q_OBJECT
public:
    // handler(receiver, event, handled): setting handled drops the event.
    using Handler = std::function<void(QObject* receiver, QEvent* event, bool& handled)>;

    // Installs itself on the application; leaves it when destroyed.
    InputFilter(Handler handler, QObject* parent = nullptr);
    ~InputFilter() override;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    Handler m_handler;
};

// A key press of N with Ctrl held (Shift, Alt or auto-repeat do not matter).
bool isCtrlNKeyPress(const QEvent* event);
// A key press of Q with Ctrl held: the window closes.
bool isCtrlQKeyPress(const QEvent* event);
// A key press of + (1) or - (-1), of the main keys or the keypad, without Ctrl or Alt; 0 for
// anything else.
int volumeKeySteps(const QEvent* event);
// A key press of Return or the keypad's Enter, without modifiers but the keypad's own.
bool isEnterKeyPress(const QEvent* event);
// A press or double-click of the right mouse button (not its release).
bool isRightButtonPress(const QEvent* event);
// Whether receiver is container or lies inside it: a widget within it, a window that a widget
// within it renders into (the web view's QQuickWidget draws through an offscreen QQuickWindow),
// or an object within such a window. The top-level window that holds container is outside: real
// input reaches it first, on its way to every widget of the window.
bool isInsideWidget(const QObject* receiver, const QWidget* container);
