/*
 * Wires the media controls and the song notifier to a ListeningSession through signal connections,
 * keeping no state of its own. Volume travels both ways between the session and Mpris, stop
 * requests go to the session, and song and play state flow out of it. Call each function once per
 * pair: a second call would connect everything again.
 */
#include "desktop/followsession.h"

#include "desktop/mpris.h"
#include "desktop/songnotifier.h"
#include "session/listeningsession.h"

void followSession(Mpris& mpris, ListeningSession& session) {
    using PlayState = ListeningSession::PlayState;
    mpris.setVolume(session.volumePercent() / 100.0);
    // Mpris counts 0..1, the session whole percents: 0.294 is set as 29, and a volumeSet that
    // follows brings it back as 0.29.
    QObject::connect(&mpris, &Mpris::volumeRequested, &session,
                     [&session](double level) { session.setVolumePercent(qRound(level * 100)); });
    QObject::connect(&mpris, &Mpris::stopRequested, &session, &ListeningSession::stop);
    QObject::connect(&session, &ListeningSession::volumeSet, &mpris,
                     [&mpris](int percent) { mpris.setVolume(percent / 100.0); });
    QObject::connect(&session, &ListeningSession::songChanged, &mpris, &Mpris::setStreamTitle);
    QObject::connect(&session, &ListeningSession::playStateChanged, &mpris,
                     [&mpris, &session](PlayState state) {
                         // Comes before setPlaying, so the station is already the new one when
                         // playing is announced. Trying the same station and address again changes
                         // nothing in setStation, which keeps the song title.
                         if (state == PlayState::Opening)
                             mpris.setStation(session.currentStation(), session.currentLink());
                         // A station that dropped and is tried again still plays, as far as the
                         // desktop's media widget goes: its Stop (or play/pause) ends the tries.
                         mpris.setPlaying(state == PlayState::Playing ||
                                          (state == PlayState::Opening && session.isTryingAgain()));
                     });
}

void followSession(SongNotifier& notifier, ListeningSession& session) {
    QObject::connect(&session, &ListeningSession::songChanged, &notifier,
                     [&notifier, &session](const QString& title) {
                         if (title.isEmpty())
                             return;
                         // The session owns the listener's choice; the notifier only obeys it.
                         notifier.setEnabled(session.notificationsOn());
                         notifier.notify(session.currentStation(), title);
                     });
}
