#pragma once
// The station list's menu entries for the listener's own stations, and what they do: "Dodaj u
// moje stanice" (a station of the list or one played from outside), "Uredi stanicu…" and
// "Ukloni stanicu" (on an own station's row), "Dodaj stanicu…" (the dialog "Nova stanica"),
// "Izvezi stanice…" and "Uvezi stanice…" (a playlist file the listener chooses). Made by the
// station list's menu (ListMenu), owned by the window. GUI thread.

#include <QObject>
#include <QString>

#include <functional>

class ListeningSession;
class OwnStationDialog;
class QAction;
class QMenu;
class QWidget;
struct Station;

class OwnStationMenu : public QObject {
    Q_OBJECT
public:
    // selected: the row the menu is about (null: none); session and window outlive it.
    OwnStationMenu(QWidget* window, ListeningSession* session,
                   std::function<const Station*()> selected);

    // Adds the entries to menu (the station list's).
    void addEntries(QMenu* menu);
    // Shows the entries that fit row (null: no row), before the menu pops up.
    void follow(const Station* row);

    // The dialog, shown and not waited for (it adds or changes the station itself); editing
    // the own station of that row, else a new one.
    OwnStationDialog* showDialog(const Station* editing = nullptr);
    // The selected station row copied into the own stations; false when it is none or there.
    bool copySelected();
    bool removeSelected();
    // Writes the own stations and the favourites to path (an M3U when its name has no
    // playlist extension); a box says why when it cannot.
    bool exportTo(const QString& path);
    // Adds a playlist file's entries as own stations; a box says how many, or why none.
    bool importFrom(const QString& path);

private:
    QWidget* m_window;
    ListeningSession* m_session;
    std::function<const Station*()> m_selected;
    QAction* m_copy = nullptr;
    QAction* m_edit = nullptr;
    QAction* m_remove = nullptr;
};
