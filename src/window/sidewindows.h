#pragma once
// The main window's side windows, each made the first time it is asked for and shown (raised
// when it is open already): the song history, "Javi kad svira" and the keys. Owned by the main
// window, their parent; GUI thread.

#include <QObject>
#include <QString>

class KeysWindow;
class ListeningSession;
class QWidget;
class SongAlerts;
class SongAlertsWindow;
class SongHistoryWindow;

class SideWindows : public QObject {
    Q_OBJECT
public:
    // window, session and alerts outlive the side windows.
    SideWindows(QWidget* window, ListeningSession& session, SongAlerts& alerts);

    // Ctrl+H and the station list's "Pjesme".
    SongHistoryWindow* showSongHistory();
    // "Javi kad svira", with proposal in its field (the station list's entry proposes nothing,
    // a song history line its artist).
    SongAlertsWindow* showSongAlerts(const QString& proposal = QString());
    // F1 and "Precice tastature".
    KeysWindow* showKeys();

private:
    QWidget* m_window;
    ListeningSession& m_session;
    SongAlerts& m_alerts;
    SongHistoryWindow* m_songHistory = nullptr;
    SongAlertsWindow* m_alertsWindow = nullptr;
    KeysWindow* m_keys = nullptr;
};
