#include "desktop/mpris.h"
#include "base/logging.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QPointer>
#include <QStringList>
#include <QtNumeric>

#include <utility>

namespace {
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
} // namespace

// org.mpris.MediaPlayer2: who the player is. Calls arrive on the GUI thread from Qt's event
// loop.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(Mpris* player)
        : QDBusAbstractAdaptor(player)
        , m_player(player) {}

    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Lumra Radio"); }
    QString desktopEntry() const { return QString::fromLatin1(Mpris::DesktopEntry); }
    // The player opens only the stations of its list, never an address from outside.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise() { m_player->askRaise(); }
    void Quit() {}

private:
    Mpris* m_player;
};

// org.mpris.MediaPlayer2.Player: play, stop and what plays. A radio stream cannot wait where it
// was, so pausing stops it; it has no position. Next and Previous go to the next or previous
// station of the list on screen. Its Volume is the
// listener's level, read and written (0..1, the cubic scale of the program's volume). Calls arrive
// on the GUI thread from Qt's event loop; what they ask is noted and handed on once a frame.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canStep)
    Q_PROPERTY(bool CanGoPrevious READ canStep)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit MprisPlayerAdaptor(Mpris* player)
        : QDBusAbstractAdaptor(player)
        , m_player(player) {}

    QString playbackStatus() const { return m_player->playbackStatus(); }
    QVariantMap metadata() const { return m_player->metadata(); }
    double rate() const { return 1.0; }
    void setRate(double) {}
    double volume() const { return m_player->volume(); }
    // Asked by the desktop: below 0 is silence, above 1 full loudness (the program's range).
    void setVolume(double level) {
        if (!qIsFinite(level))
            return;
        m_player->askVolume(qBound(0.0, level, 1.0));
    }
    qlonglong position() const { return 0; }
    bool canStep() const { return m_player->canStep(); }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void Play() { m_player->askPlay(Mpris::PlayAsk::Play); }
    void Stop() { m_player->askPlay(Mpris::PlayAsk::Stop); }
    void Pause() { m_player->askPlay(Mpris::PlayAsk::Stop); }
    // Toggles what the player will do once the asks of this frame are handed on.
    void PlayPause() {
        m_player->askPlay(m_player->willPlay() ? Mpris::PlayAsk::Stop : Mpris::PlayAsk::Play);
    }
    void Next() { m_player->askPlay(Mpris::PlayAsk::Next); }
    void Previous() { m_player->askPlay(Mpris::PlayAsk::Previous); }
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    Mpris* m_player;
};

Mpris::Mpris(QObject* parent)
    : QObject(parent) {
    new MprisRootAdaptor(this);   // owned by this object
    new MprisPlayerAdaptor(this); // owned by this object
    m_frame.setSingleShot(true);
    m_frame.setInterval(FrameMs);
    connect(&m_frame, &QTimer::timeout, this, &Mpris::handFrameOn);
}

Mpris::~Mpris() {
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(ObjectPath));
        m_bus.unregisterService(QString::fromLatin1(ServiceName));
    }
}

bool Mpris::registerOn(QDBusConnection bus) {
    if (m_registered)
        return true;
    if (!bus.isConnected()) {
        qCDebug(lcPlayback) << "no session bus for the media controls:"
                            << bus.lastError().message();
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(ObjectPath), this,
                            QDBusConnection::ExportAdaptors)) {
        qCDebug(lcPlayback) << "cannot offer the media controls:" << bus.lastError().message();
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(ServiceName))) {
        // Another copy of the program has the name: that one owns the media keys.
        qCDebug(lcPlayback) << "media controls taken:" << bus.lastError().message();
        bus.unregisterObject(QString::fromLatin1(ObjectPath));
        return false;
    }
    m_bus = bus;
    m_registered = true;
    return true;
}

QString Mpris::playbackStatus() const {
    return m_playing ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap Mpris::metadata() const {
    QVariantMap data;
    if (m_station.isEmpty()) {
        data.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(NoTrack)));
        return data;
    }
    data.insert(QStringLiteral("mpris:trackid"),
                QVariant::fromValue(QDBusObjectPath(
                    QStringLiteral("/org/lumraradio/LumraRadio/station/%1").arg(m_track))));
    // The song is the title, as media widgets show it large; the station, which plays it, is
    // the artist. The stream's title is "Artist - Song" as the station writes it, kept whole.
    // Without a song the station's caption is the title.
    data.insert(QStringLiteral("xesam:title"), m_streamTitle.isEmpty() ? m_station : m_streamTitle);
    data.insert(QStringLiteral("xesam:artist"), QStringList{m_station});
    if (!m_address.isEmpty())
        data.insert(QStringLiteral("xesam:url"), m_address);
    return data;
}

void Mpris::setPlaying(bool playing) {
    if (playing == m_playing)
        return;
    m_playing = playing;
    announce({{QStringLiteral("PlaybackStatus"), playbackStatus()}});
}

void Mpris::setStation(const QString& caption, const QString& address) {
    if (caption == m_station && address == m_address)
        return;
    m_station = caption;
    m_address = address;
    m_streamTitle.clear();
    ++m_track;
    announce({{QStringLiteral("Metadata"), metadata()}});
}

void Mpris::setStreamTitle(const QString& title) {
    if (title == m_streamTitle)
        return;
    m_streamTitle = title;
    announce({{QStringLiteral("Metadata"), metadata()}});
}

void Mpris::setCanStep(bool canStep) {
    if (canStep == m_canStep)
        return;
    m_canStep = canStep;
    announce(
        {{QStringLiteral("CanGoNext"), m_canStep}, {QStringLiteral("CanGoPrevious"), m_canStep}});
}

void Mpris::setVolume(double level) {
    // The program's own level comes after what the desktop asked before it.
    m_volumeAsked = false;
    if (qAbs(level - m_volume) < 1e-9)
        return;
    m_volume = level;
    m_volumeUnannounced = true;
    scheduleFrame();
}

void Mpris::askVolume(double level) {
    if (qAbs(level - m_volume) >= 1e-9)
        m_volumeUnannounced = true;
    // A Get of Volume tells the level just set, before the window has it.
    m_volume = level;
    m_volumeAsked = true;
    scheduleFrame();
}

void Mpris::askPlay(PlayAsk ask) {
    m_playAsked = ask;
    scheduleFrame();
}

void Mpris::askRaise() {
    m_raiseAsked = true;
    scheduleFrame();
}

bool Mpris::willPlay() const {
    return m_playAsked == PlayAsk::None ? m_playing : m_playAsked != PlayAsk::Stop;
}

void Mpris::scheduleFrame() {
    // Not restarted: a flood that never pauses is still handed on every frame.
    if (!m_frame.isActive())
        m_frame.start();
}

void Mpris::handFrameOn() {
    // Taken before the signals: a receiver may set the level, or turn an event loop in which
    // new calls arrive (they wait for the next frame).
    const bool volumeAsked = std::exchange(m_volumeAsked, false);
    const PlayAsk playAsked = std::exchange(m_playAsked, PlayAsk::None);
    const bool raiseAsked = std::exchange(m_raiseAsked, false);
    const QPointer<Mpris> self(this);
    if (volumeAsked)
        emit volumeRequested(m_volume);
    if (self && playAsked == PlayAsk::Play)
        emit playRequested();
    if (self && playAsked == PlayAsk::Stop)
        emit stopRequested();
    if (self && playAsked == PlayAsk::Next)
        emit nextRequested();
    if (self && playAsked == PlayAsk::Previous)
        emit previousRequested();
    if (self && raiseAsked)
        emit raiseRequested();
    if (!self)
        return;
    if (std::exchange(m_volumeUnannounced, false))
        announce({{QStringLiteral("Volume"), m_volume}});
    // What the receivers did is announced already; nothing is left for the next frame.
    if (!m_volumeAsked && m_playAsked == PlayAsk::None && !m_raiseAsked && !m_volumeUnannounced)
        m_frame.stop();
}

void Mpris::announce(const QVariantMap& changed) {
    if (!m_registered)
        return;
    QDBusMessage message = QDBusMessage::createSignal(
        QString::fromLatin1(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    message << PlayerInterface << changed << QStringList();
    m_bus.send(message);
}

#include "mpris.moc"
