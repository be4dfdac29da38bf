#include "app/radioapp.h"

#include "desktop/followsession.h"
#include "desktop/mpris.h"
#include "desktop/sleepinhibitor.h"
#include "desktop/songalerts.h"
#include "desktop/songnotifier.h"
#include "playback/mediaengine.h"
#include "playback/streamroute.h"
#include "session/listenerstate.h"
#include "session/listeningsession.h"
#include "window/radio.h"

#include <QDBusConnection>

RadioApp::RadioApp(QObject* parent)
    : QObject(parent) {
    setObjectName(QStringLiteral("RadioApp"));
    m_engine = new MediaEngine(this);
    m_engine->setObjectName(QStringLiteral("LumraRadio"));
    // A stream that drops is reopened, and the desktop's media keys and media widget (MPRIS on
    // the session bus) play, stop and show the player; without a session bus the program plays
    // on. The session keeps the volume of the last start and follows the engine and the media
    // controls.
    m_engine->setReconnectDelays(StreamRoute::defaultReconnectDelays());
    m_mpris = new Mpris(this);
    m_mpris->setObjectName(QStringLiteral("Mpris"));
    m_session = new ListeningSession(m_engine, this);
    followSession(*m_mpris, *m_session);
    // Song notifications on the desktop; none while the listener looks at the window (told
    // once the window exists).
    auto* notifier = new SongNotifier(QDBusConnection::sessionBus(), this);
    notifier->setObjectName(QStringLiteral("songNotifier"));
    followSession(*notifier, *m_session);
    // No suspend when idle while a station plays; let go when the program ends at the latest.
    auto* inhibitor =
        new SleepInhibitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), this);
    inhibitor->setObjectName(QStringLiteral("sleepInhibitor"));
    followSession(*inhibitor, *m_session);
    // "Javi kad svira": the texts from the state file, kept there as they change; the alerts
    // hear the song on air.
    auto* alerts = new SongAlerts(QDBusConnection::sessionBus(), this);
    alerts->setObjectName(QStringLiteral("songAlerts"));
    alerts->setTexts(ListenerState::load().songAlerts);
    connect(alerts, &SongAlerts::textsChanged, this,
            [alerts] { ListenerState::saveSongAlerts(alerts->texts()); });
    connect(m_session, &ListeningSession::songChanged, alerts, [this, alerts](const QString& song) {
        alerts->noteOnAir(m_session->currentLink(), song);
    });
    // The window connects the media controls' requests, then the controls go on the bus; its
    // construction runs the start.
    m_window = new TRadio(*m_engine, *m_session, *m_mpris, *alerts);
    notifier->setQuietWhile([window = m_window] { return window && window->isActiveWindow(); });
}

RadioApp::~RadioApp() {
    delete m_window.data();
    // The session writes a volume change that waits before the engine goes.
    delete m_session;
    m_session = nullptr;
}
