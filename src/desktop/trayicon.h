#pragma once
// The radio in the desktop's tray (QSystemTrayIcon: a StatusNotifierItem over D-Bus where the
// desktop has a watcher, the older tray protocol otherwise, nothing where neither exists): its
// menu plays and stops, records what plays, plays a favourite or a recently played station,
// sets the sleep timer, shows or hides the window, keeps the radio playing with the window
// closed when the listener chooses so, and ends the program ("Zatvori"). A click on the icon
// shows or hides the window. Made by the program (RadioApp) with the main window as its parent,
// which owns it; GUI thread.

#include <QObject>

#include <functional>

class ListeningSession;
class QMenu;
class QSystemTrayIcon;
class QWidget;

class RadioTray : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> play; // the selected station, or the one chosen last
        std::function<void()> quit; // end the program, whatever KeepPlayingInTray says
    };
    // window: what Show/Hide shows and hides; session and window must outlive the tray.
    RadioTray(QWidget* window, ListeningSession* session, Actions actions);
    ~RadioTray() override;

    // "Dodaj stanicu…" after the stations' menus: shows the window and calls add (the dialog
    // "Nova stanica", which belongs to the window).
    void addStationEntry(const std::function<void()>& add);

    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* menu() const { return m_menu; }
    // Shows or hides the window (the menu's "Prikazi" / "Sakrij" and a click on the icon).
    void toggleWindow();

protected:
    // The window shown or hidden: "Prikazi" or "Sakrij" follows at once (a panel that shows
    // the menu may not ask before).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // The "Omiljene" and "Nedavno" submenus anew from the session's memory.
    void fillStations();

    QWidget* m_window;
    ListeningSession* m_session;
    Actions m_actions;
    QMenu* m_menu;
    QMenu* m_favourites = nullptr;
    QMenu* m_recent = nullptr;
    QSystemTrayIcon* m_icon;
};
