// busflood: another process of the listener's that floods the player's media controls (MPRIS on
// a session bus) with calls, for the tests and the benchmark of the player under such a flood.
//
//   busflood ADDRESS MODE RATE SECONDS LAST [END]
//
// ADDRESS is the bus (as in DBUS_SESSION_BUS_ADDRESS); MODE "volume" sends only
// Properties.Set Volume, "mixed" cycles through Set Volume, Get PlaybackStatus, Get Metadata, Play
// and Stop, "next" sends only Next (exactly RATE x SECONDS of them, evenly spaced: a listener
// pressing the media key). RATE calls a second for SECONDS seconds, sent without waiting for their
// answers, as a
// script or a broken desktop widget would. Then Set Volume LAST, then END (a method of the player
// interface such as Stop or Play) when given. The flood's own levels never equal LAST. Exits 0
// once the bus daemon holds every call (it answered a call sent after them), printing
// "sent N calls"; 2 on bad arguments, 3 when the bus or the player cannot be reached.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace {

const QString Service = QStringLiteral("org.mpris.MediaPlayer2.lumraradio");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage setVolume(double level) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(Service, Path, Properties, QStringLiteral("Set"));
    m << Player << QStringLiteral("Volume") << QVariant::fromValue(QDBusVariant(level));
    return m;
}

QDBusMessage getProperty(const QString& name) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(Service, Path, Properties, QStringLiteral("Get"));
    m << Player << name;
    return m;
}

QDBusMessage playerCall(const QString& method) {
    return QDBusMessage::createMethodCall(Service, Path, Player, method);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6 || args.size() > 7) {
        std::fprintf(stderr, "usage: busflood ADDRESS volume|mixed|next RATE SECONDS LAST [END]\n");
        return 2;
    }
    const QString mode = args.at(2);
    bool rateOk = false, secondsOk = false, lastOk = false;
    const int rate = args.at(3).toInt(&rateOk);
    const double seconds = args.at(4).toDouble(&secondsOk);
    const double last = args.at(5).toDouble(&lastOk);
    const QString end = args.value(6);
    const bool steps = mode == QLatin1String("next");
    if ((mode != QLatin1String("volume") && mode != QLatin1String("mixed") && !steps) || !rateOk ||
        rate <= 0 || !secondsOk || seconds < 0 || !lastOk) {
        std::fprintf(stderr, "busflood: bad arguments\n");
        return 2;
    }

    QDBusConnection bus = QDBusConnection::connectToBus(args.at(1), QStringLiteral("busflood"));
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(Service)) {
        std::fprintf(stderr, "busflood: no player on the bus\n");
        return 3;
    }

    // Levels in steps of 0.01 that leave out LAST.
    const auto floodLevel = [last](qint64 i) {
        const double level = double(i % 101) / 100.0;
        return qAbs(level - last) < 0.005 ? (level < 0.5 ? level + 0.02 : level - 0.02) : level;
    };
    QElapsedTimer clock;
    clock.start();
    const qint64 durationMs = qint64(seconds * 1000);
    qint64 sent = 0;
    const qint64 nexts = qRound64(seconds * rate);
    while (steps && sent < nexts) {
        if (clock.elapsed() >= sent * 1000 / rate) {
            bus.send(playerCall(QStringLiteral("Next")));
            ++sent;
        }
        QThread::msleep(1);
    }
    while (!steps && clock.elapsed() < durationMs) {
        // As many calls as the rate allows up to now, then a millisecond's rest.
        const qint64 due = clock.elapsed() * rate / 1000;
        for (; sent < due; ++sent) {
            QDBusMessage m;
            switch (mode == QLatin1String("volume") ? 0 : sent % 5) {
            case 0:
                m = setVolume(floodLevel(sent));
                break;
            case 1:
                m = getProperty(QStringLiteral("PlaybackStatus"));
                break;
            case 2:
                m = getProperty(QStringLiteral("Metadata"));
                break;
            case 3:
                m = playerCall(QStringLiteral("Play"));
                break;
            default:
                m = playerCall(QStringLiteral("Stop"));
                break;
            }
            bus.send(m);
        }
        QThread::msleep(1);
    }
    bus.send(setVolume(last));
    ++sent;
    if (!end.isEmpty()) {
        bus.send(playerCall(end));
        ++sent;
    }
    // The daemon handles one connection's messages in order: once it answers this, it has
    // every call above, and delivers them also after this process is gone.
    const QDBusMessage ping =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus.Peer"),
                                                QStringLiteral("Ping")),
                 QDBus::Block, 60000);
    if (ping.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "busflood: the bus daemon did not answer: %s\n",
                     qPrintable(ping.errorMessage()));
        return 3;
    }
    std::printf("sent %lld calls\n", static_cast<long long>(sent));
    return 0;
}
