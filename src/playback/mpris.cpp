#include "playback/mpris.h"
#include "base/logging.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QtNumeric>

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
    void Raise() { emit m_player->raiseRequested(); }
    void Quit() {}

private:
    Mpris* m_player;
};

// org.mpris.MediaPlayer2.Player: play, stop and what plays. A radio stream cannot wait where it
// was, so pausing stops it; it has no position. Next and Previous go to the next or previous
// station of the list on screen. Its Volume is the
// listener's level, read and written (0..1, the cubic scale of the program's volume). Calls arrive
// on the GUI thread from Qt's event loop.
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
        emit m_player->volumeRequested(qBound(0.0, level, 1.0));
    }
    qlonglong position() const { return 0; }
    bool canStep() const { return m_player->canStep(); }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void Play() { emit m_player->playRequested(); }
    void Stop() { emit m_player->stopRequested(); }
    void Pause() { emit m_player->stopRequested(); }
    void PlayPause() {
        if (m_player->isPlaying())
            emit m_player->stopRequested();
        else
            emit m_player->playRequested();
    }
    void Next() { emit m_player->nextRequested(); }
    void Previous() { emit m_player->previousRequested(); }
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
    data.insert(QStringLiteral("xesam:title"), m_station);
    // The stream's title is "Artist - Song" as the station writes it; shown beneath the
    // station's name.
    if (!m_streamTitle.isEmpty())
        data.insert(QStringLiteral("xesam:artist"), QStringList{m_streamTitle});
    return data;
}

void Mpris::setPlaying(bool playing) {
    if (playing == m_playing)
        return;
    m_playing = playing;
    announce({{QStringLiteral("PlaybackStatus"), playbackStatus()}});
}

void Mpris::setStation(const QString& caption) {
    if (caption == m_station)
        return;
    m_station = caption;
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
    if (qAbs(level - m_volume) < 1e-9)
        return;
    m_volume = level;
    announce({{QStringLiteral("Volume"), m_volume}});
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
