#pragma once
// The listener's session: what this start listens to and how loud, apart from any window. It
// holds the station list of the start (StationDirectory), the station on air and its play
// state, and the volume kept between starts in the listener's state file; it drives the media
// engine. The window and the desktop's parts (media controls, song notifications, the tray)
// follow its signals and hand it the listener's choices. Favourites, recently played stations,
// resume, the song history, the sleep timer and the recorder belong here as well, each a member a
// test can call without a window.
//
// Lives on the GUI thread; the engine (MediaEngine, or a test's ScriptedPlayer) is the caller's
// and must outlive the session.

#include "directory/stationdirectory.h"
#include "session/ownstations.h"
#include "session/songhistory.h"
#include "session/stationmemory.h"
#include "session/stationsearch.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class StreamPlayer;
class QTimer;
class SessionClock;
class SleepTimer;
class StreamRecorder;

class ListeningSession : public QObject {
    Q_OBJECT
public:
    // What the player is doing, by name. The engine's own numbers stay with the status texts.
    enum class PlayState {
        Idle,    // nothing chosen yet, or the player was closed
        Stopped, // the listener stopped it (or the stream ended)
        Opening, // an address is being opened (also a try again after a drop)
        Playing,
        Failed, // the address could not be opened or broke off for good
    };
    Q_ENUM(PlayState)

    // What a chosen row led to.
    enum class Choice {
        Nothing,  // a heading
        Playing,  // a station: handed to the engine
        OpenLink, // a web link: the caller opens it in the desktop's browser
    };

    // One notch of the wheel or one press of + or -, in percent.
    static constexpr int VolumeStep = 5;
    // A new level is written to the state file once it has held this long (milliseconds), and
    // while it keeps moving (a flood of levels from the desktop) at the latest this long after
    // the first change not yet written: at most about one write a second.
    static constexpr int VolumeSaveDelay = 500;
    static constexpr int VolumeSaveLongest = 1000;

    // Reads the volume of the last start from the state file and sets it on engine; attaches its
    // recorder to engine, which must not have played yet. clock: what the sleep timer counts on
    // (a test's own clock); null: the machine's steady clock. It must outlive the session.
    explicit ListeningSession(StreamPlayer* engine, QObject* parent = nullptr,
                              SessionClock* clock = nullptr);
    // Writes a level that has not been written yet.
    ~ListeningSession() override;

    // The station list of this start.
    const StationDirectory& directory() const { return m_directory; }
    void setDirectory(StationDirectory directory);

    // The row the listener chose: a station plays (named before its address is set, so the
    // first opening state already names it), a web link is returned for the browser, a heading
    // does nothing. Another station simply replaces the one on air.
    Choice choose(const ListEntry& row);
    // The station chosen last again (the desktop's Play with nothing selected); before any
    // choice in this run, the station played last in an earlier one, when this list has it;
    // false when there is none.
    bool playAgain();
    void stop();
    // Stops and lets go of the stream and the audio output; writes a pending volume.
    void close();

    // Caption and link of the station chosen last; empty until one is chosen. Kept after Stop.
    QString currentStation() const { return m_station; }
    QString currentLink() const { return m_link; }
    PlayState playState() const;
    // Whether the station dropped and is being tried again (Opening meanwhile), until it plays,
    // Stop or another station.
    bool isTryingAgain() const;
    // The status line's text for what plays now (the station on air, its bit rate while it
    // plays); shown: the text on view, kept where a state has no text of its own.
    QString statusText(const QString& shown) const;
    // The state for one of the engine's numbers.
    static PlayState playStateOf(int engineState);

    // The listener's level in percent on the cubic scale (the desktop mixer's percent).
    int volumePercent() const { return m_volume; }
    // Sets the level (bounded to 0..100) on the engine; a changed one is
    // written to the state file once it has held VolumeSaveDelay, or VolumeSaveLongest after the
    // first change not yet written. Emits volumeSet either way.
    void setVolumePercent(int percent);
    void stepVolume(int steps) { setVolumePercent(m_volume + steps * VolumeStep); }
    // Writes the level now, if a change waits.
    void saveVolume();

    // Favourites and the stations played last (newest first), found in this start's list and
    // kept in the state file with the volume. A chosen station becomes a recent one once it
    // plays: one that cannot be opened does not.
    const StationMemory& memory() const { return m_memory; }
    bool isFavourite(const Station& row) const { return m_memory.isFavourite(row); }
    // Makes a station row a favourite or takes it out, written to the state file at once;
    // false when nothing changed (not a station, already so, the favourites full).
    bool setFavourite(const Station& row, bool favourite);
    // The station played last, found in this start's list (or gone from it); null when none.
    const RememberedRow* lastStation() const { return m_memory.last(); }
    // Whether the station played last plays again at start (the listener's choice, off unless
    // chosen); kept in the state file.
    bool resumeAtStart() const { return m_resumeAtStart; }
    void setResumeAtStart(bool resume);
    // Whether the search asks the world's station directory too ("Trazi i u svijetu", on
    // unless switched off; kept in the state file).
    bool worldSearchOn() const { return m_worldSearch; }
    void setWorldSearchOn(bool on);

    // The listener's own stations: a section of the list of their own, kept in the state file
    // whatever the list sends. A change is written at once, the list and the remembered
    // stations follow, and ownStationsChanged is emitted; a problem changes nothing.
    const OwnStations& ownStations() const { return m_own; }
    std::optional<OwnStationProblem> addOwnStation(const QString& caption, const QString& link);
    std::optional<OwnStationProblem> editOwnStation(const QString& oldLink, const QString& caption,
                                                    const QString& link);
    bool removeOwnStation(const QString& link);
    // A playlist file's entries, skipping addresses there already; how many were added.
    int addOwnStations(const QList<PlaylistEntry>& entries);
    // What "Izvezi stanice…" writes: the own stations, then the favourites that are not one.
    QList<RememberedStation> exportedStations() const;

    // The rows of every section that hold typed (see StationSearch::find), in list order.
    QList<Station> search(const QString& typed) const;
    // The songs on air the list server names, by station link: the search matches them too.
    // Kept for the lists that come after; songsOnAirChanged follows.
    void setSongsOnAir(QHash<QString, QString> songByLink);
    // Writes volume, favourites, recent stations and the resume choice now.
    bool saveState();

    // The song on air as the stream names it (ICY StreamTitle); empty when it names none or
    // nothing plays. Each new one goes to the song history; the media controls and, when
    // switched on, a desktop notification follow songChanged.
    QString songTitle() const { return m_song; }
    SongHistory& history() { return *m_history; }
    const SongHistory& history() const { return *m_history; }

    // Desktop notifications of a song change: off unless the listener switched them on; the
    // choice is kept in the state file (Notifications). The notifier follows it.
    bool notificationsOn() const { return m_notificationsOn; }
    void setNotificationsOn(bool on);

    // The sleep timer: sleepIn(minutes) stops playing after that many minutes, the level fading
    // over the last SleepTimer::FadeTime (on the engine only: the listener's level, the media
    // controls and the state file keep the level the listener chose, and the next play has it
    // again); 0 switches it off.
    // Read only: sleepIn() is the one way to set it.
    const SleepTimer& sleepTimer() const { return *m_sleep; }
    void sleepIn(int minutes);

    // Whether the computer is kept from suspending when idle while a station plays (the
    // desktop's SleepInhibitor follows it): on unless the listener switched it off ("Ne uspavljuj
    // racunar dok svira"); kept in the state file, PreventSleep.
    bool preventSleep() const { return m_preventSleep; }
    void setPreventSleep(bool on);

    // Whether closing the window leaves the radio playing in the tray (the listener's choice,
    // off unless chosen; kept in the state file, KeepPlayingInTray).
    bool keepPlayingInTray() const { return m_keepPlayingInTray; }
    void setKeepPlayingInTray(bool keep);

    // Recording what plays: each song to a file of its own in the station's folder inside
    // StreamRecorder::folder(). It can start only while a station is on air (playing, opening
    // or tried again after a drop); another station goes on being recorded, into its own
    // folder, and the file of the one before ends whole. Stop (also the sleep timer's), a
    // station that cannot be opened and close() end the recording. setRecording(true) returns
    // false when nothing is on air; switching off always succeeds.
    bool canRecord() const;
    bool isRecording() const;
    bool setRecording(bool on);
    // The folder the station on air is recorded into; empty when nothing is recorded.
    QString recordingFolder() const;
    // Read only (its files as they start and end): setRecording() and setKeepShortRecordings()
    // are the one way to change what it does.
    const StreamRecorder& recorder() const { return *m_recorder; }
    // Whether songs shorter than 30 s are kept (the listener's choice, off unless chosen; kept in
    // the state file, KeepShortRecordings).
    bool keepShortRecordings() const;
    void setKeepShortRecordings(bool keep);
    // The 30 s of that rule, from the next recording on; not kept (tests shorten it, so that
    // they wait for a short song rather than half a minute of one).
    void setShortSongSeconds(int seconds);

signals:
    // The song on air changed (empty: none any more).
    void songChanged(const QString& title);
    // The engine reported a state (or an address was set again); read playState().
    void playStateChanged(ListeningSession::PlayState state);
    // A station was chosen: currentStation() and currentLink() name it.
    void stationChosen(const QString& caption);
    // The level was set, by the listener or the desktop (also to the level it had).
    void volumeSet(int percent);
    // A station became a favourite or stopped being one.
    void favouritesChanged();
    // An own station was added, changed or removed.
    void ownStationsChanged();
    // The listener switched keeping the computer awake on or off.
    void preventSleepChanged(bool on);
    // A station played and is the first of the recent ones now.
    void recentChanged();
    // A new station list was set (setDirectory): the remembered stations are found in it.
    void directoryChanged();
    // The list server named the songs on air anew (setSongsOnAir).
    void songsOnAirChanged();
    // Recording started or ended (by the listener, Stop, or a failure).
    void recordingChanged(bool recording);
    // The recording stopped on its own (a full disk, a folder gone or read-only): message says
    // why, for a message box. Playback goes on; recordingChanged(false) follows.
    void recordingFailed(const QString& message);
    // The state file could not be written (a directory at its name, a read-only home): told
    // once a start, message for the listener; the program plays on as before.
    void stateNotSaved(const QString& message);

private:
    void engineStatusChanged();
    // The own stations into the list, the remembered stations found again, the state written.
    void ownStationsEdited();
    // The state file is written once what changed has held VolumeSaveDelay, and while changes
    // keep coming at the latest VolumeSaveLongest after the first one not yet written.
    void scheduleSave();
    void streamTitleChanged(const QString& title);
    void setSong(const QString& title);
    // The level on the engine: the listener's, times the sleep timer's fade.
    void applyVolume();

    OwnStations m_own;
    bool m_worldSearch = true;
    StreamPlayer* m_engine;
    QTimer* m_volumeSaver;
    QElapsedTimer m_unsavedSince; // since the first level not yet written
    StationDirectory m_directory;
    QString m_station;
    QString m_link;
    int m_volume = 50;
    SessionClock* m_clock;
    SleepTimer* m_sleep;
    SongHistory* m_history;
    bool m_notificationsOn = false;
    bool m_preventSleep = true;
    StreamRecorder* m_recorder;
    QString m_song;
    bool m_keepPlayingInTray = false;
    StationMemory m_memory;
    // The state as this program read or wrote it last: a save writes only what changed since
    // into the file (another copy may have written it meanwhile).
    ListenerState m_savedState;
    bool m_toldNotSaved = false;
    std::optional<Station> m_unplayed; // chosen, not yet played: not a recent one yet
    bool m_resumeAtStart = false;
    QHash<QString, QString> m_songsOnAir;
    mutable std::optional<StationSearch> m_search; // made at the first search of a list
};
