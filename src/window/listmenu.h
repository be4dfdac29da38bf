#pragma once
// The station list's context menu ("ListMenu"): the view of all stations, the favourite and the
// own stations of the row under the pointer, the world's directory in the search, resuming at
// start, then what plays (recording, the song history, notifications, keeping the computer
// awake, the sleep timer), "Javi kad svira…" and the keys' window. Entries that change the
// listener's choices set them on the session; entries that open something or change the view
// emit a request for the window. The keys beside the entries are the window's own (it takes
// them itself). Owned by the window; GUI thread.

#include <QObject>

class ListeningSession;
class OwnStationMenu;
class QAction;
class QMenu;
class QPoint;
class QWidget;
class StationBrowser;
class StationList;

class ListMenu : public QObject {
    Q_OBJECT
public:
    // The menu opens over list; window, list, browser and session outlive it.
    ListMenu(QWidget* window, StationList* list, StationBrowser& browser,
             ListeningSession& session);

    QMenu* menu() const { return m_menu; }
    // The own stations' entries, and their dialog "Nova stanica".
    OwnStationMenu& ownStations() const { return *m_ownStations; }

signals:
    void allStationsRequested(); // "Sve stanice"
    void favouriteRequested();   // "Dodaj u omiljene" / "Ukloni iz omiljenih"
    void songHistoryRequested(); // "Pjesme"
    void songAlertsRequested();  // "Javi kad svira…"
    void keysRequested();        // "Precice tastature"

private:
    // The row under the pointer is the one the menu is about; the entries follow it.
    void showAt(const QPoint& at);

    StationList* m_list;
    StationBrowser& m_browser;
    ListeningSession& m_session;
    QMenu* m_menu;
    QAction* m_favouriteAction;
    QAction* m_worldAction;
    QAction* m_resumeAction;
    OwnStationMenu* m_ownStations;
};
