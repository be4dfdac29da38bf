#include "desktop/mpris.h"
#include "base/logging.h"
#include "playback/playlist.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QtNumeric>

#include <climits>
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
    // Stream links and local playlist files (OpenUri); nothing else is opened.
    QStringList supportedUriSchemes() const { return outsideUriSchemes(); }
    QStringList supportedMimeTypes() const { return outsideMimeTypes(); }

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
    // Bounded where it enters: no station's address is longer.
    void OpenUri(const QString& uri) {
        if (!uri.isEmpty() && uri.size() <= Mpris::LongestUri)
            m_player->askOpen(uri);
    }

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
    m_artUrl = installedIconUrl();
}

QString Mpris::installedIconUrl() {
    // The icon as the package installs it: beside the program (a prefix of its own), else in
    // the desktop's data folders. A media widget shows a small picture: the 48-pixel one first.
    const QString id = QString::fromLatin1(DesktopEntry);
    const QStringList names{
        QStringLiteral("icons/hicolor/48x48/apps/") + id + QStringLiteral(".png"),
        QStringLiteral("icons/hicolor/scalable/apps/") + id + QStringLiteral(".svg")};
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/");
    for (const QString& name : names) {
        if (const QFileInfo file(beside + name); file.isFile())
            return QUrl::fromLocalFile(file.canonicalFilePath()).toString();
    }
    for (const QString& name : names) {
        const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, name);
        if (!found.isEmpty())
            return QUrl::fromLocalFile(found).toString();
    }
    return QString();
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
    // The program's icon, the picture a media widget shows; none when it is not installed.
    if (!m_artUrl.isEmpty())
        data.insert(QStringLiteral("mpris:artUrl"), m_artUrl);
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
    if (ask == PlayAsk::Next || ask == PlayAsk::Previous) {
        // Steps add up; a Play or Stop asked before them is overtaken (a step plays).
        m_steps += ask == PlayAsk::Next ? 1 : -1;
        m_stepAsked = true;
        m_playAsked = PlayAsk::None;
    } else {
        m_playAsked = ask;
    }
    scheduleFrame();
}

void Mpris::askOpen(const QString& uri) {
    m_openAsked = uri;
    askPlay(PlayAsk::Open);
}

void Mpris::askRaise() {
    m_raiseAsked = true;
    scheduleFrame();
}

bool Mpris::willPlay() const {
    if (m_playAsked == PlayAsk::None)
        return m_stepAsked || m_playing;
    return m_playAsked != PlayAsk::Stop;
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
    const qint64 steps = std::exchange(m_steps, 0);
    m_stepAsked = false;
    const bool raiseAsked = std::exchange(m_raiseAsked, false);
    const QPointer<Mpris> self(this);
    if (volumeAsked)
        emit volumeRequested(m_volume);
    // A frame's steps cannot exceed the calls one frame can bring in.
    const int bounded = int(qBound(qint64(-INT_MAX), steps, qint64(INT_MAX)));
    if (self && bounded > 0)
        emit nextRequested(bounded);
    if (self && bounded < 0)
        emit previousRequested(-bounded);
    if (self && playAsked == PlayAsk::Play)
        emit playRequested();
    if (self && playAsked == PlayAsk::Stop)
        emit stopRequested();
    if (self && playAsked == PlayAsk::Open)
        emit openRequested(std::exchange(m_openAsked, QString()));
    if (self && raiseAsked)
        emit raiseRequested();
    if (!self)
        return;
    if (std::exchange(m_volumeUnannounced, false))
        announce({{QStringLiteral("Volume"), m_volume}});
    // What the receivers did is announced already; nothing is left for the next frame.
    if (!m_volumeAsked && m_playAsked == PlayAsk::None && !m_stepAsked && !m_raiseAsked &&
        !m_volumeUnannounced)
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
