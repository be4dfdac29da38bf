// Streams that keep playing, against a real Icecast server (scripts/streamserver.py):
//  - time to sound again after the source of the playing mount is stopped and restarted, with
//    the window's reconnect schedule (1, 2, 4, 8, 8 s), for a source back at once and one back
//    after 5 s; measured from the moment the mount streams again, and from the drop;
//  - opening time of the mount's .m3u link (fetched and read first) against the mount itself.
// Prints figures; asserts nothing. Audio goes to "fakesink sync=true" unless LUMRA_AUDIO_SINK
// says otherwise.

#include "benchsupport.h"
#include "playback/mediaengine.h"
#include "playback/streamroute.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

void runUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class Server {
public:
    bool start() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral(LUMRA_SOURCE_DIR "/scripts/streamserver.py"),
                         QStringLiteral("--stop-grace"), QStringLiteral("1"),
                         QStringLiteral("--mount"), QStringLiteral("r.mp3:mp3:64")});
        const QJsonObject ready = reply(60000);
        m_base = ready.value(QStringLiteral("base")).toString();
        return !m_base.isEmpty();
    }
    ~Server() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(15000))
            m_process.kill();
    }
    QString url(const QString& path) const { return m_base + path; }
    void send(const QByteArray& command) { m_process.write(command + '\n'); }
    // The next answer line, while the event loop (and the player) runs on.
    QJsonObject reply(int timeoutMs) {
        runUntil([&] { return m_process.canReadLine(); }, timeoutMs);
        if (!m_process.canReadLine())
            return {};
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

private:
    QProcess m_process;
    QString m_base;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("LUMRA_AUDIO_SINK"))
        qputenv("LUMRA_AUDIO_SINK", "fakesink sync=true");
    QCoreApplication app(argc, argv);
    Server server;
    if (!server.start()) {
        std::fprintf(stderr, "streams_bench: the stream server did not start\n");
        return 1;
    }

    MediaEngine engine;
    engine.network()->setBufferingTime(1000);
    engine.setReconnectDelays(StreamRoute::defaultReconnectDelays());
    const QString mount = server.url(QStringLiteral("r.mp3"));

    std::printf("Reconnect after a source restart (schedule 1, 2, 4, 8, 8 s; buffer 1 s)\n");
    for (const int downSeconds : {0, 5}) {
        QList<double> sinceBack, sinceDrop;
        int tries = 0;
        for (int round = 0; round < 3; ++round) {
            engine.setURL(mount);
            runUntil([&] { return engine.playState() == MediaEngine::wmppsPlaying; }, 15000);
            if (engine.playState() != MediaEngine::wmppsPlaying) {
                std::fprintf(stderr, "streams_bench: the mount did not play\n");
                return 1;
            }
            runUntil([] { return false; }, 1500); // plays a while
            int opens = 0;
            const QMetaObject::Connection counting =
                QObject::connect(&engine, &MediaEngine::StatusChange, [&] {
                    if (engine.playState() == MediaEngine::wmppsTransitioning)
                        ++opens;
                });
            QElapsedTimer drop;
            drop.start();
            server.send("kill r.mp3");
            server.reply(30000);
            runUntil([] { return false; }, downSeconds * 1000);
            server.send("start r.mp3");
            server.reply(30000);
            QElapsedTimer back;
            back.start();
            // It plays again once a try finds the source; while the buffer drains it may not
            // even have noticed the drop.
            runUntil([&] { return opens > 0 && engine.playState() == MediaEngine::wmppsPlaying; },
                     60000);
            QObject::disconnect(counting);
            if (engine.playState() != MediaEngine::wmppsPlaying || opens == 0) {
                std::fprintf(stderr, "streams_bench: no sound again (state %d)\n",
                             engine.playState());
                return 1;
            }
            sinceBack << double(back.elapsed());
            sinceDrop << double(drop.elapsed());
            tries += opens;
        }
        std::printf("  source back after %d s: sound %.0f ms after the mount streams again, "
                    "%.0f ms after the drop (median of 3; %.1f tries each)\n",
                    downSeconds, median(sinceBack), median(sinceDrop), tries / 3.0);
    }
    engine.controls()->stop();

    std::printf("Opening time, URL set to state 3 (median of 5)\n");
    for (const QString& link : {mount, server.url(QStringLiteral("r.mp3.m3u"))}) {
        QList<double> times;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer clock;
            clock.start();
            engine.setURL(link);
            runUntil([&] { return engine.playState() == MediaEngine::wmppsPlaying; }, 15000);
            times << double(clock.elapsed());
            engine.controls()->stop();
            runUntil([] { return false; }, 200);
        }
        std::printf("  %-40s %.0f ms\n", qPrintable(link.mid(link.lastIndexOf(u'/') + 1)),
                    median(times));
    }
    engine.close();
    return 0;
}
