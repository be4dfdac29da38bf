#pragma once
// How a screen reader reads a menu's entry (the station list's menu, the tray's when Qt draws
// it): its text without the "&" mark of its access key, plain, and its key ("Ctrl+R") in the
// accessible description as well as in its key binding, which Qt's own entries leave out of the
// description. An open menu is not in the AT-SPI tree; its entries reach the reader through the
// focus events the menu sends, which ask for these. GUI thread.

#include <QAccessibleInterface>
#include <QPointer>

class QAction;
class QMenu;

class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QMenu* menu, QAction* action);

    // Has every action that stands in a menu read through this class; call once (it is kept
    // for the process).
    static void install();
    // The text of an entry without its access-key marks ("&&" stays one "&").
    static QString spokenText(const QString& text);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
};
