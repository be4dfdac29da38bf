#pragma once
// The desktop's parts that follow the listening session without being part of it: the media
// controls (MPRIS) show its station, play state, song and volume and hand it the desktop's
// volume and Stop; the song notifier shows each new song while the listener has notifications
// on. The session knows neither: it is tested without a bus, and each part is tested on its own.
// GUI thread; both objects must live as long as the connections (they end with either).

class ListeningSession;
class Mpris;
class SongNotifier;

// Sets the session's level on mpris now and follows the session from here on.
void followSession(Mpris& mpris, ListeningSession& session);
// Notifies each new song on air on the station chosen, while the session has notifications on.
void followSession(SongNotifier& notifier, ListeningSession& session);
