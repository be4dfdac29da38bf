/*
 * Presents a menu's entries to screen readers, which otherwise have no widget to ask about them.
 * Once the factory is registered, a query for an action that stands in a menu gets an object tying
 * the two together. Text, state and shortcut are read from the action at each call, place and
 * highlight from the menu. Commands come back the same way, through the menu or the action.
 */
#include "widgets/menuitemaccessible.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

namespace {
// Returning null declines the object, so Qt goes on to other factories. An action in several menus
// is tied to the first one found.
QAccessibleInterface* makeMenuItem(const QString& className, QObject* object) {
    if (className != QLatin1String("QAction"))
        return nullptr;
    auto* action = static_cast<QAction*>(object);
    // The menu it stands in (a menu bar's or a tool bar's entries are Qt's own).
    for (QObject* owner : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(owner))
            return new MenuItemAccessible(menu, action);
    return nullptr;
}
} // namespace

MenuItemAccessible::MenuItemAccessible(QMenu* menu, QAction* action)
    : m_menu(menu)
    , m_action(action) {}

void MenuItemAccessible::install() {
    static bool installed = false;
    // The exchange sets the flag and yields its old value, so a repeated call registers nothing
    // twice.
    if (std::exchange(installed, true))
        return;
    QAccessible::installFactory(makeMenuItem);
}

// Turns "Save && &Quit\tCtrl+Q" into "Save & Quit". A lone "&" at the end is dropped.
QString MenuItemAccessible::spokenText(const QString& text) {
    QString spoken;
    spoken.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&') {
            // "&&" is a "&" of the text; a single one marks the next letter.
            if (i + 1 < text.size() && text.at(i + 1) == u'&')
                spoken += u'&';
            // Steps onto the character after the "&": a marked letter is added below, the second
            // "&" of a pair is not, having been added above.
            ++i;
            if (i < text.size() && text.at(i) != u'&')
                spoken += text.at(i);
            continue;
        }
        spoken += text.at(i);
    }
    // The shortcut shown after a tab belongs to the description.
    return spoken.section(u'\t', 0, 0);
}

// False once either pointer is null; the methods that need both ask here before using them.
bool MenuItemAccessible::isValid() const {
    return m_menu && m_action;
}

QObject* MenuItemAccessible::object() const {
    return m_action;
}

QWindow* MenuItemAccessible::window() const {
    return m_menu ? m_menu->windowHandle() : nullptr;
}

QAccessibleInterface* MenuItemAccessible::parent() const {
    return m_menu ? QAccessible::queryAccessibleInterface(m_menu.data()) : nullptr;
}

// An entry's sole child is its submenu, at index 0.
QAccessibleInterface* MenuItemAccessible::child(int index) const {
    if (index == 0 && m_action && m_action->menu())
        return QAccessible::queryAccessibleInterface(m_action->menu());
    return nullptr;
}

int MenuItemAccessible::childCount() const {
    return m_action && m_action->menu() ? 1 : 0;
}

int MenuItemAccessible::indexOfChild(const QAccessibleInterface* child) const {
    return child && m_action && child->object() == m_action->menu() ? 0 : -1;
}

QAccessibleInterface* MenuItemAccessible::childAt(int, int) const {
    return nullptr;
}

QString MenuItemAccessible::text(QAccessible::Text t) const {
    if (!isValid() || m_action->isSeparator())
        return QString();
    switch (t) {
    case QAccessible::Name:
        return spokenText(m_action->text());
    case QAccessible::Description:
    case QAccessible::Accelerator:
        return m_action->shortcut().toString(QKeySequence::NativeText);
    default:
        return QString();
    }
}

QRect MenuItemAccessible::rect() const {
    if (!isValid())
        return QRect();
    // The geometry is in the menu's own coordinates, while accessibility wants screen coordinates.
    const QRect local = m_menu->actionGeometry(m_action);
    return QRect(m_menu->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role MenuItemAccessible::role() const {
    if (m_action && m_action->isSeparator())
        return QAccessible::Separator;
    return QAccessible::MenuItem;
}

QAccessible::State MenuItemAccessible::state() const {
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    // An entry of a closed menu counts as invisible too.
    state.invisible = !m_action->isVisible() || !m_menu->isVisible();
    state.disabled = !m_action->isEnabled();
    state.focusable = !m_action->isSeparator();
    // The entry holds no keyboard focus itself, so the menu's highlighted action stands for it.
    state.focused = m_menu->activeAction() == m_action;
    state.hotTracked = state.focused;
    state.checkable = m_action->isCheckable();
    state.checked = m_action->isChecked();
    state.hasPopup = m_action->menu() != nullptr;
    return state;
}

void* MenuItemAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast picks the action base's address before the type is lost in void*.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

// Also the gate for the two methods below: a disabled entry or a separator offers nothing, so
// nothing can be run on it.
QStringList MenuItemAccessible::actionNames() const {
    if (!isValid() || !m_action->isEnabled() || m_action->isSeparator())
        return {};
    return {m_action->menu() ? showMenuAction() : pressAction()};
}

void MenuItemAccessible::doAction(const QString& actionName) {
    if (!actionNames().contains(actionName))
        return;
    // An entry with a submenu is made the active one, not triggered.
    if (m_action->menu()) {
        m_menu->setActiveAction(m_action);
        return;
    }
    // Hidden first, so that whatever the action starts, such as a dialog, runs with this menu
    // closed.
    m_menu->hide();
    m_action->trigger();
}

QStringList MenuItemAccessible::keyBindingsForAction(const QString& actionName) const {
    if (!actionNames().contains(actionName) || m_action->shortcut().isEmpty())
        return {};
    return {m_action->shortcut().toString(QKeySequence::NativeText)};
}
