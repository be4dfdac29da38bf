#pragma once
// The menu entries that follow what plays, shared by the station list's context menu and the
// tray's menu: recording ("Snimaj" / "Zaustavi snimanje"), the song history ("Pjesme"), the
// song notifications ("Obavijesti o pjesmi") and the sleep timer ("Iskljuci za" 15, 30, 60, 90
// minutes or off). Each entry acts on the listening session when chosen. GUI thread.

#include <QString>

#include <functional>

class ListeningSession;
class QMenu;

// "Snimaj" (Ctrl+R) while a station is on air, "Zaustavi snimanje" while recording; greyed
// while nothing plays. It follows the session by itself, also while its menu is open.
void addRecordingEntry(QMenu* menu, ListeningSession& session);
// "Pjesme" (Ctrl+H), calling showHistory.
void addSongHistoryEntry(QMenu* menu, const std::function<void()>& showHistory);
// "Obavijesti o pjesmi", ticked while they are on.
void addNotificationsEntry(QMenu* menu, ListeningSession& session);
// The "Iskljuci za" submenu, the running choice ticked.
void addSleepTimerMenu(QMenu* menu, ListeningSession& session);
// Ticks again what the session runs now, in entries added above (for a menu kept open or built
// once, such as the tray's).
void syncFollowEntries(QMenu* menu, ListeningSession& session);
// "Iskljucenje za 14:32" while the sleep timer runs (minutes and seconds left); empty when off.
QString sleepTimeLeftText(qint64 milliseconds);
