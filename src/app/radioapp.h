#pragma once
// The program put together: RadioApp builds the player engine, the listening session and the
// desktop's parts that follow the session (media controls, song notifications, the sleep
// inhibitor, the alerts for songs waited for) in the order the start needs them, then the
// window over them, whose construction runs the start (the list download, the fill). It owns
// them all; the window may go first (a test that closes it), the rest goes with the
// composition. GUI thread only.

#include "window/radio.h"

#include <QObject>
#include <QPointer>

class MediaEngine;
class ListeningSession;
class Mpris;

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

private:
    MediaEngine* m_engine = nullptr;
    ListeningSession* m_session = nullptr;
    Mpris* m_mpris = nullptr;
    QPointer<TRadio> m_window;
};
