/*
 * Joins the player, the recorder, the sleep timer, the song history and the remembered stations
 * into one listening session. A chosen row goes to the recorder and then as an address to the
 * engine; the engine's signals come back through engineStatusChanged() and streamTitleChanged(),
 * which update the recent stations, the song and the recording before they signal on. Most choices
 * are saved at once through saveState(), while the volume and the recent stations wait for a
 * timer. Each save is merged against m_savedState, the state last loaded or successfully saved.
 */
#include "session/listeningsession.h"

#include "base/logging.h"
#include "playback/recordingnames.h"
#include "playback/statusline.h"
#include "playback/streamplayer.h"
#include "playback/streamrecorder.h"
#include "session/listenerstate.h"
#include "session/sessionclock.h"
#include "session/sleeptimer.h"

#include <QDir>
#include <QTimer>

#include <utility>

// Members are initialised in the order of their declaration, so m_clock has to be declared ahead
// of m_sleep, which is built from it. A clock passed in is not given this object as parent here;
// the default one is.
ListeningSession::ListeningSession(StreamPlayer* engine, QObject* parent, SessionClock* clock)
    : QObject(parent)
    , m_engine(engine)
    , m_volumeSaver(new QTimer(this))
    , m_clock(clock ? clock : new SteadyClock(this))
    , m_sleep(new SleepTimer(m_clock, this))
    , m_history(new SongHistory(QString(), this))
    , m_recorder(new StreamRecorder(this)) {
    setObjectName(QStringLiteral("session"));
    connect(m_engine, &StreamPlayer::StatusChange, this, &ListeningSession::engineStatusChanged);
    m_volumeSaver->setSingleShot(true);
    m_volumeSaver->setInterval(VolumeSaveDelay);
    connect(m_volumeSaver, &QTimer::timeout, this, &ListeningSession::saveVolume);
    // The level of the last start; the desktop's mixer and media controls (through
    // setVolumePercent) move it as well as the listener's wheel and keys.
    const ListenerState state = ListenerState::load();
    m_savedState = state;
    m_volume = state.volume;
    m_resumeAtStart = state.resumeAtStart;
    m_memory = StationMemory(state.favourites, state.recent);
    m_own = OwnStations(state.ownStations);
    m_worldSearch = state.worldSearch;
    m_directory.setOwnStations(m_own.rows());
    // Set before volumeChanged is connected, so the starting level is not taken for a change from
    // outside.
    m_engine->setVolume(m_volume / 100.0);
    // Rounded, not cut: 0.29 * 100 is 28.999... in a double and would lose a percent.
    connect(m_engine, &StreamPlayer::volumeChanged, this,
            [this](double level) { setVolumePercent(qRound(level * 100)); });
    // The song on air goes to the history; the desktop's parts follow songChanged.
    connect(m_engine, &StreamPlayer::streamTitleChanged, this,
            &ListeningSession::streamTitleChanged);
    m_notificationsOn = state.notifications;
    m_keepPlayingInTray = state.keepPlayingInTray;
    m_preventSleep = state.preventSleep;
    // The recorder watches the playbin from its first stream on.
    m_recorder->setObjectName(QStringLiteral("recorder"));
    // The recorder holds this choice and saveState() reads it back from there, so it has to be set
    // before the first save.
    m_recorder->setKeepShortRecordings(state.keepShortRecordings);
    m_engine->attachRecorder(*m_recorder);
    connect(m_recorder, &StreamRecorder::recordingChanged, this,
            &ListeningSession::recordingChanged);
    connect(m_recorder, &StreamRecorder::failed, this, &ListeningSession::recordingFailed);
    connect(m_sleep, &SleepTimer::fadeLevelChanged, this, &ListeningSession::applyVolume);
    connect(m_sleep, &SleepTimer::expired, this, &ListeningSession::stop);
}

// Writes what the timer still holds back. The recorder and the other child objects are deleted
// later, by QObject's destructor, so saveState() can still ask them.
ListeningSession::~ListeningSession() {
    if (m_volumeSaver->isActive())
        saveVolume();
}

// The own stations go in before the memory is resolved, so that remembered stations are looked up
// among them too. The search index was built from the old directory; search() makes a new one when
// next asked.
void ListeningSession::setDirectory(StationDirectory directory) {
    m_directory = std::move(directory);
    m_directory.setOwnStations(m_own.rows());
    m_memory.resolve(m_directory);
    m_search.reset();
    emit directoryChanged();
}

// Playing means that the address went to the engine, not that sound has come; that is told by
// playStateChanged. A link or a heading leaves the current station as it is.
ListeningSession::Choice ListeningSession::choose(const ListEntry& row) {
    switch (row.kind()) {
    case EntryKind::Link:
        return Choice::OpenLink;
    case EntryKind::Heading:
        return Choice::Nothing;
    case EntryKind::Station:
        break;
    }
    m_station = row.caption;
    m_link = row.link;
    setSong(QString());
    // Held back until the engine reports Playing, so a station that does not open is not listed as
    // recent.
    m_unplayed = Station{QString(), row.caption, row.link, row.comment, row.kind()};
    // Before the new address: the file of the station before ends, the next stream goes into
    // this station's folder.
    m_recorder->setStation(m_station);
    emit stationChosen(m_station);
    m_engine->setURL(row.link);
    return Choice::Playing;
}

// With no station chosen since the start, takes the last remembered one through choose(), unless
// it is gone. Otherwise hands the engine its own address again, which leaves the station, the song
// and the recorder's folder alone.
bool ListeningSession::playAgain() {
    if (m_station.isEmpty() && m_memory.last() && !m_memory.last()->gone) {
        const Station last = m_memory.last()->station;
        return choose(last.entry()) == Choice::Playing;
    }
    const QString address = m_engine->URL();
    if (m_station.isEmpty() || address.isEmpty())
        return false;
    m_engine->setURL(address);
    return true;
}

void ListeningSession::stop() {
    m_engine->stop();
}

// The recording ends before the engine closes, and a save still waiting is done last.
void ListeningSession::close() {
    setRecording(false);
    m_engine->close();
    if (m_volumeSaver->isActive())
        saveVolume();
}

ListeningSession::PlayState ListeningSession::playStateOf(int engineState) {
    switch (engineState) {
    case StreamPlayer::wmppsStopped:
        return PlayState::Stopped;
    case StreamPlayer::wmppsPlaying:
        return PlayState::Playing;
    case StreamPlayer::wmppsTransitioning:
        return PlayState::Opening;
    case StreamPlayer::wmppsReady:
        return PlayState::Failed;
    default:
        return PlayState::Idle;
    }
}

ListeningSession::PlayState ListeningSession::playState() const {
    return playStateOf(m_engine->playState());
}

QString ListeningSession::statusText(const QString& shown) const {
    const int bitRate = playState() == PlayState::Playing ? m_engine->bitRate() : 0;
    // The status texts keep the engine's numbers.
    return statusTextFor(m_engine->playState(), m_station, bitRate, shown);
}

bool ListeningSession::isTryingAgain() const {
    return m_engine->isReconnecting();
}

// playStateChanged comes last, so its receivers already find the song cleared, the recording ended
// or the recent stations updated.
void ListeningSession::engineStatusChanged() {
    const PlayState state = playState();
    // Nothing is on air once the player stopped or failed.
    if (state != PlayState::Playing && state != PlayState::Opening) {
        setSong(QString());
        // Nothing plays that could be recorded: the next station played later is not, unless
        // the listener asks again. (The engine's stream ended first, so the file is whole.)
        setRecording(false);
    }
    // The station chosen last plays: it is a recent one from now on.
    if (state == PlayState::Playing && m_unplayed) {
        // exchange() empties m_unplayed, so a return to Playing, after a reconnect for instance,
        // does not note the station a second time.
        m_memory.notePlayed(*std::exchange(m_unplayed, std::nullopt));
        scheduleSave();
        emit recentChanged();
    }
    emit playStateChanged(state);
}

// volumeSet is emitted even for an unchanged level: a control that asked for 130 while the volume
// is 100 is told 100. The save is scheduled just for a real change.
void ListeningSession::setVolumePercent(int percent) {
    percent = qBound(0, percent, 100);
    const bool changed = percent != m_volume;
    m_volume = percent;
    applyVolume();
    if (changed)
        scheduleSave();
    emit volumeSet(percent);
}

// Each change puts the save off by VolumeSaveDelay, but not beyond VolumeSaveLongest after the
// first unsaved one. If these were 1000 and 5000 ms, a change at 4600 ms would arm the timer for
// 400 ms, and one past 5000 ms for 0.
void ListeningSession::scheduleSave() {
    if (!m_volumeSaver->isActive())
        m_unsavedSince.start();
    const qint64 longest = VolumeSaveLongest - m_unsavedSince.elapsed();
    m_volumeSaver->start(int(qBound(qint64(0), longest, qint64(VolumeSaveDelay))));
}

void ListeningSession::saveVolume() {
    saveState();
}

bool ListeningSession::saveState() {
    // This save takes in whatever the timer was waiting to write.
    m_volumeSaver->stop();
    ListenerState state;
    state.volume = m_volume;
    state.resumeAtStart = m_resumeAtStart;
    state.notifications = m_notificationsOn;
    state.keepPlayingInTray = m_keepPlayingInTray;
    state.keepShortRecordings = m_recorder->keepShortRecordings();
    state.preventSleep = m_preventSleep;
    state.favourites = m_memory.rememberedFavourites();
    state.recent = m_memory.rememberedRecent();
    state.ownStations = m_own.stations();
    state.worldSearch = m_worldSearch;
    QString why;
    // The next base is this session's own state, not the merged file. A favourite that another
    // copy added is thus missing from base and is added again by the next merge; with the merged
    // list as base it would look as if it had been taken out here.
    const bool saved = state.saveChanges(m_savedState, &why);
    // Not written: the changes since the last save go with the next one.
    if (saved)
        m_savedState = state;
    // exchange() sets the flag at the first failure, so the listener is told once in a session and
    // not at each later save.
    if (!saved && !std::exchange(m_toldNotSaved, true)) {
        const QString message =
            QStringLiteral("Izbori se ne mogu sacuvati u %1: %2")
                .arg(QDir::toNativeSeparators(ListenerState::stateFilePath()), why);
        qCWarning(lcApp) << message;
        emit stateNotSaved(message);
    }
    return saved;
}

std::optional<OwnStationProblem> ListeningSession::addOwnStation(const QString& caption,
                                                                 const QString& link) {
    auto problem = m_own.add(caption, link);
    if (!problem)
        ownStationsEdited();
    return problem;
}

std::optional<OwnStationProblem> ListeningSession::editOwnStation(const QString& oldLink,
                                                                  const QString& caption,
                                                                  const QString& link) {
    auto problem = m_own.replace(oldLink, caption, link);
    if (!problem)
        ownStationsEdited();
    return problem;
}

bool ListeningSession::removeOwnStation(const QString& link) {
    if (!m_own.remove(link))
        return false;
    ownStationsEdited();
    return true;
}

// The whole batch makes one save and one round of signals; when nothing was added there are none.
int ListeningSession::addOwnStations(const QList<PlaylistEntry>& entries) {
    const int added = m_own.addEntries(entries);
    if (added > 0)
        ownStationsEdited();
    return added;
}

// Own stations first, then the favourites that are not among them. The link alone decides, so a
// favourite under another caption is not listed twice.
QList<RememberedStation> ListeningSession::exportedStations() const {
    QList<RememberedStation> stations = m_own.stations();
    for (const RememberedStation& favourite : m_memory.rememberedFavourites())
        if (!m_own.contains(favourite.link))
            stations.append(favourite);
    return stations;
}

// The memory is resolved before the save, which takes the favourites from it, and the signals come
// last, when the directory and the memory agree. favouritesChanged is sent too, because resolving
// may change the favourites' rows.
void ListeningSession::ownStationsEdited() {
    m_directory.setOwnStations(m_own.rows());
    m_memory.resolve(m_directory);
    m_search.reset();
    saveState();
    emit ownStationsChanged();
    emit favouritesChanged();
}

bool ListeningSession::setFavourite(const Station& row, bool favourite) {
    if (!m_memory.setFavourite(row, favourite))
        return false;
    saveState();
    emit favouritesChanged();
    return true;
}

void ListeningSession::setWorldSearchOn(bool on) {
    if (on == m_worldSearch)
        return;
    m_worldSearch = on;
    saveState();
}

void ListeningSession::setResumeAtStart(bool resume) {
    if (resume == m_resumeAtStart)
        return;
    m_resumeAtStart = resume;
    saveState();
}

// The index is built at the first search after a change of directory, not at the change itself,
// and is given the songs known so far.
QList<Station> ListeningSession::search(const QString& typed) const {
    if (!m_search) {
        m_search.emplace(m_directory);
        if (!m_songsOnAir.isEmpty())
            m_search->setSongs(m_songsOnAir);
    }
    return m_search->find(typed);
}

// The songs are kept here as well, so that an index built later gets them. An existing index is
// handed even an empty hash, as it may hold earlier titles.
void ListeningSession::setSongsOnAir(QHash<QString, QString> songByLink) {
    m_songsOnAir = std::move(songByLink);
    if (m_search)
        m_search->setSongs(m_songsOnAir);
    emit songsOnAirChanged();
}

// The fade is a factor on top and leaves m_volume alone: 60 percent at a fade level of 0.5 sends
// 0.3 to the engine, while 60 is what gets saved.
void ListeningSession::applyVolume() {
    m_engine->setVolume(m_volume / 100.0 * m_sleep->fadeLevel());
}

void ListeningSession::streamTitleChanged(const QString& title) {
    const PlayState state = playState();
    // A title of a stream that no longer plays (a late report after Stop) is not on air.
    if (!title.isEmpty() && state != PlayState::Playing && state != PlayState::Opening)
        return;
    setSong(title);
}

// A title repeated by the stream is noted once. choose() clears the song first, so the same title
// on the next station counts as new.
void ListeningSession::setSong(const QString& title) {
    if (title == m_song)
        return;
    m_song = title;
    if (!title.isEmpty())
        m_history->add(m_station, title);
    emit songChanged(title);
}

void ListeningSession::setNotificationsOn(bool on) {
    m_notificationsOn = on;
    saveState();
}

// The rest comes through the timer's signals: fadeLevelChanged leads to applyVolume() and expired
// to stop().
void ListeningSession::sleepIn(int minutes) {
    m_sleep->start(minutes);
}

void ListeningSession::setPreventSleep(bool on) {
    if (on == m_preventSleep)
        return;
    m_preventSleep = on;
    emit preventSleepChanged(on);
    saveState();
}

void ListeningSession::setKeepPlayingInTray(bool keep) {
    m_keepPlayingInTray = keep;
    saveState();
}

bool ListeningSession::canRecord() const {
    const PlayState state = playState();
    // Opening counts too, so a recording can be asked for before the first sound.
    return !m_station.isEmpty() && (state == PlayState::Playing || state == PlayState::Opening);
}

bool ListeningSession::isRecording() const {
    return m_recorder->isRecording();
}

// Turning off succeeds even when nothing is being recorded. Turning on during a recording lets it
// run on and returns true; false means that there is no station or that nothing plays or opens.
bool ListeningSession::setRecording(bool on) {
    if (!on) {
        if (m_recorder->isRecording())
            m_recorder->stop();
        return true;
    }
    if (!canRecord())
        return false;
    if (!m_recorder->isRecording())
        m_recorder->start(m_station);
    return true;
}

QString ListeningSession::recordingFolder() const {
    if (!m_recorder->isRecording())
        return QString();
    // Uses the recorder's own station, the one its files are sorted under.
    return m_recorder->folder() + u'/' + RecordingNames::stationFolder(m_recorder->station());
}

bool ListeningSession::keepShortRecordings() const {
    return m_recorder->keepShortRecordings();
}

void ListeningSession::setShortSongSeconds(int seconds) {
    m_recorder->setShortSongSeconds(seconds);
}

void ListeningSession::setKeepShortRecordings(bool keep) {
    if (keep == m_recorder->keepShortRecordings())
        return;
    m_recorder->setKeepShortRecordings(keep);
    saveState();
}
