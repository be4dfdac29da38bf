#pragma once
// The program put together: RadioApp builds the player engine, the listening session, the feed
// of the list server's station states and the desktop's parts that follow the session (media
// controls, song notifications, the sleep inhibitor, the alerts for songs waited for) in the
// order the start needs them, then the window over them, whose construction runs the start
// (FormCreate: the list download given from here, the fill); then it wires the desktop's
// requests (media controls, the tray) to the window and starts the station states. It owns
// them all; the window may go first (a test that closes it), the rest goes with the
// composition. GUI thread only.

#include "directory/download.h"
#include "window/radio.h"

#include <QObject>
#include <QPointer>

class MediaEngine;
class ListeningSession;
class Mpris;
class RadioTray;
class SongAlerts;
class StationStateFeed;

class RadioApp : public QObject {
    Q_OBJECT
public:
    // Throws when the media engine cannot be made (before the window exists).
    explicit RadioApp(QObject* parent = nullptr);
    ~RadioApp() override;

    // The window; valid until it is deleted (by its owner here, or by a test).
    TRadio& window() const { return *m_window; }
    TRadio* windowIfAlive() const { return m_window.data(); }
    MediaEngine& engine() const { return *m_engine; }
    ListeningSession& session() const { return *m_session; }
    Mpris& mediaControls() const { return *m_mpris; }
    SongAlerts& songAlerts() const { return *m_alerts; }
    // The tray icon and its menu; null on a platform without a desktop (offscreen, minimal) and
    // once the window has gone.
    RadioTray* tray() const;

private:
    // FormCreate's list download: the list into the session (stations and INFO settings),
    // with the progress window when it takes longer than a glance. A list that cannot be
    // saved ends the program here, before the window shows.
    void fetchStationList();
    // The desktop's media keys and media widget (MPRIS on the session bus) play, step and show
    // the window; they go on the bus once the window answers them.
    void connectMediaControls();
    // The desktop's Play: see the body.
    void playFromDesktop();
    // The radio in the desktop's tray, where there is a desktop.
    void addTray();
    // New station states: the session's songs on air, and the alerts for songs waited for.
    void stationStatesChanged();

    DownloadOptions m_download;
    MediaEngine* m_engine = nullptr;
    ListeningSession* m_session = nullptr;
    Mpris* m_mpris = nullptr;
    SongAlerts* m_alerts = nullptr;
    StationStateFeed* m_stationStates = nullptr;
    QPointer<TRadio> m_window;
    QPointer<RadioTray> m_tray;
};
