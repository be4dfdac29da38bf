// "Javi kad svira": the texts waited for (bounded, kept in the state file), matched as the
// search folds; an alert from the list server's station states (the real feed against
// tests/support/listserver.py on 127.0.0.1) comes once per song and station, through a test
// notification service on a private session bus, and its action "Slusaj" asks for the station;
// without notifications or a service the station is marked instead; the station on air never
// alerts.

#include "desktopservices.h"
#include "serverprocess.h"
#include "sessionbus.h"

#include "desktop/songalerts.h"
#include "directory/stationstatefeed.h"
#include "session/listenerstate.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString RadioX = QStringLiteral("http://a.example/x.mp3");
const QString RadioY = QStringLiteral("http://a.example/y.mp3");

QByteArray document(const QString& songX, const QString& songY) {
    const auto entry = [](const QString& link, const QString& song) {
        return "\"" + link.toUtf8() + "\": {\"verdict\": \"ok\", \"song\": \"" + song.toUtf8() +
               "\", \"checked\": \"@NOW@\"}";
    };
    return "{\"format\": 1, \"checked\": \"@NOW@\", \"stations\": {" + entry(RadioX, songX) + ", " +
           entry(RadioY, songY) + "}}";
}

} // namespace

class TestSongAlerts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void textsAreBoundedAndKept();
    void matchesAsTheSearchFolds_data();
    void matchesAsTheSearchFolds();
    void alertsOnceAndItsActionAsksForTheStation();
    void withoutANotificationTheStationIsMarked_data();
    void withoutANotificationTheStationIsMarked();

private:
    void serve(const QByteArray& bytes);
    // Fetches the document once and hands its songs to alerts, as the window does.
    bool fetchAndCheck(SongAlerts& alerts, const QString& onAir = QString());

    SessionBus m_bus;
    NotificationService m_service;
    QTemporaryDir m_dir;
    ServerProcess m_server;
    std::unique_ptr<StationStateFeed> m_feed;
    const QHash<QString, QString> m_captions{{RadioX, QStringLiteral("Radio X")},
                                             {RadioY, QStringLiteral("Radio <b>Y</b>")}};
};

void TestSongAlerts::initTestCase() {
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY(m_service.start(m_bus.address()));
    QVERIFY(m_dir.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("state"))));
    QVERIFY2(m_server.start(m_dir.path(), {QStringLiteral("--mode"), QStringLiteral("state")}),
             qPrintable(m_server.error()));
}

void TestSongAlerts::init() {
    m_service.calls.clear();
    DownloadOptions options;
    options.connectTimeoutSeconds = 5;
    options.stallTimeoutSeconds = 5;
    options.totalTimeoutSeconds = 20;
    m_feed =
        std::make_unique<StationStateFeed>(m_server.url(QStringLiteral("stanje.json")), options);
}

void TestSongAlerts::serve(const QByteArray& bytes) {
    QFile file(m_dir.filePath(QStringLiteral("stanje.json")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

bool TestSongAlerts::fetchAndCheck(SongAlerts& alerts, const QString& onAir) {
    QSignalSpy fetched(m_feed.get(), &StationStateFeed::fetched);
    m_feed->fetchNow();
    if (!fetched.wait(30000))
        return false;
    alerts.check(m_feed->songsOnAir(), m_captions, onAir);
    return true;
}

void TestSongAlerts::textsAreBoundedAndKept() {
    SongAlerts alerts(QDBusConnection::sessionBus());
    QVERIFY(alerts.add(QStringLiteral("  Dino Merlin ")));
    QCOMPARE(alerts.texts(), QStringList{QStringLiteral("Dino Merlin")});
    // The same text folded is there already; blanks alone are nothing.
    QVERIFY(!alerts.add(QStringLiteral("DINO MERLIN")));
    QVERIFY(!alerts.add(QStringLiteral("   ")));
    // Cut to 200 characters, never inside one: 199 letters and an emoji (two UTF-16 units).
    QVERIFY(alerts.add(QString(199, QLatin1Char('a')) + QString::fromUtf8("\xf0\x9f\x8e\xb5") +
                       QStringLiteral("rest")));
    QCOMPARE(alerts.texts().last(), QString(199, QLatin1Char('a')));
    for (int i = alerts.texts().size(); i < SongAlerts::MostTexts; ++i)
        QVERIFY(alerts.add(QStringLiteral("Pjesma %1").arg(i)));
    QVERIFY(!alerts.add(QStringLiteral("one more")));
    QCOMPARE(alerts.texts().size(), SongAlerts::MostTexts);
    alerts.remove(0);
    QVERIFY(!alerts.matches(QStringLiteral("Dino Merlin - Jorgovani")));

    // The state file keeps them as they are, with what is not text left out.
    ListenerState state;
    state.songAlerts = alerts.texts() + QStringList{QStringLiteral("Đurđa Šimić = 100% \x7f")};
    QVERIFY(state.save());
    const ListenerState loaded = ListenerState::load();
    QCOMPARE(loaded.songAlerts.size(), ListenerState::MostSongAlerts);
    QCOMPARE(loaded.songAlerts.mid(0, 99), alerts.texts());
    QCOMPARE(loaded.songAlerts.last(), QStringLiteral("Đurđa Šimić = 100% \x7f"));
    QVERIFY(ListenerState::saveSongAlerts({QStringLiteral("Jorgovani")}));
    QCOMPARE(ListenerState::load().songAlerts, QStringList{QStringLiteral("Jorgovani")});
    QCOMPARE(ListenerState::load().volume, state.volume);
    // Written by hand: too long, empty and repeated lines are not read.
    const ListenerState parsed = ListenerState::parse("[SongAlerts]\nText=" + QByteArray(201, 'z') +
                                                      "\nText=\nText=a\nText=a\nText=b%20c\n");
    QCOMPARE(parsed.songAlerts, (QStringList{QStringLiteral("a"), QStringLiteral("b c")}));
}

void TestSongAlerts::matchesAsTheSearchFolds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("song");
    QTest::addColumn<bool>("matches");
    QTest::newRow("artist") << "dino merlin"
                            << "Dino Merlin - Jorgovani" << true;
    QTest::newRow("title") << "JORGOVANI"
                           << "Dino Merlin - Jorgovani" << true;
    QTest::newRow("without the marks") << "simic"
                                       << "Đurđa Šimić - Žuta kuća" << true;
    QTest::newRow("marks typed") << "žuta kuća"
                                 << "Đurđa Šimić - Zuta kuca" << true;
    QTest::newRow("đ either way") << "đurđa"
                                  << "ĐURĐA ŠIMIĆ - Žuta kuća" << true;
    QTest::newRow("other order") << "merlin dino"
                                 << "Dino Merlin - Jorgovani" << false;
    QTest::newRow("another song") << "jorgovani"
                                  << "Hari Mata Hari - Ružmarin" << false;
}

void TestSongAlerts::matchesAsTheSearchFolds() {
    QFETCH(QString, text);
    QFETCH(QString, song);
    QFETCH(bool, matches);
    SongAlerts alerts(QDBusConnection::sessionBus());
    QVERIFY(alerts.add(text));
    QCOMPARE(alerts.matches(song), matches);
}

void TestSongAlerts::alertsOnceAndItsActionAsksForTheStation() {
    SongAlerts alerts(QDBusConnection::sessionBus());
    alerts.setNotificationsEnabled(true);
    QVERIFY(alerts.add(QStringLiteral("dino merlin")));
    QSignalSpy alerted(&alerts, &SongAlerts::alerted);
    QSignalSpy listen(&alerts, &SongAlerts::listenRequested);

    // Radio Y is on air: its song matches, and gives no alert.
    serve(document(QStringLiteral("Dino Merlin - Jorgovani"),
                   QStringLiteral("Dino Merlin - Sudbina")));
    QVERIFY(fetchAndCheck(alerts, RadioY));
    QTRY_COMPARE(alerted.size(), 1);
    QCOMPARE(alerted.at(0).at(0).toString(), RadioX);
    QVERIFY(alerted.at(0).at(2).toBool());
    QCOMPARE(m_service.calls.size(), 1);
    const NotifyCall call = m_service.calls.first();
    QCOMPARE(call.summary, QStringLiteral("„Dino Merlin – Jorgovani“ svira na Radio X"));
    QCOMPARE(call.body, QString());
    QCOMPARE(call.actions, (QStringList{QStringLiteral("slusaj"), QStringLiteral("Slusaj")}));
    QCOMPARE(call.appName, QStringLiteral("Lumra Radio"));

    // The same document again (a 304), and the same song in a new one: no second alert.
    QVERIFY(fetchAndCheck(alerts, RadioY));
    serve(document(QStringLiteral("Dino Merlin - Jorgovani"), QStringLiteral("Druga pjesma")));
    QVERIFY(fetchAndCheck(alerts));
    QTest::qWait(200); // negative check: no second alert
    QCOMPARE(m_service.calls.size(), 1);

    // "Slusaj" asks for the station; an action of an unknown notification or another key
    // asks for nothing.
    QVERIFY(m_service.invokeAction(call.id + 100, QStringLiteral("slusaj")));
    QVERIFY(m_service.invokeAction(call.id, QStringLiteral("default")));
    QVERIFY(m_service.invokeAction(call.id, QStringLiteral("slusaj")));
    QTRY_COMPARE(listen.size(), 1);
    QTest::qWait(200); // negative check: the other actions ask for nothing
    QCOMPARE(listen.size(), 1);
    QCOMPARE(listen.at(0).at(0).toString(), RadioX);
    QCOMPARE(listen.at(0).at(1).toString(), QStringLiteral("Radio X"));

    // Another matching song on the station is a new alert; the caption is plain text.
    serve(document(QStringLiteral("Dino Merlin - Sudbina"),
                   QStringLiteral("Dino Merlin - Jorgovani")));
    QVERIFY(fetchAndCheck(alerts));
    QTRY_COMPARE(m_service.calls.size(), 3);
    QStringList summaries;
    for (const NotifyCall& c : std::as_const(m_service.calls))
        summaries << c.summary;
    QVERIFY(summaries.contains(QStringLiteral("„Dino Merlin – Sudbina“ svira na Radio X")));
    QVERIFY(
        summaries.contains(QStringLiteral("„Dino Merlin – Jorgovani“ svira na Radio <b>Y</b>")));
    QVERIFY(alerts.markedLinks().isEmpty());
}

void TestSongAlerts::withoutANotificationTheStationIsMarked_data() {
    QTest::addColumn<bool>("notifications");
    QTest::newRow("notifications off") << false;
    QTest::newRow("no notification service") << true;
}

void TestSongAlerts::withoutANotificationTheStationIsMarked() {
    QFETCH(bool, notifications);
    if (notifications)
        m_service.stop();
    SongAlerts alerts(QDBusConnection::sessionBus());
    alerts.setNotificationsEnabled(notifications);
    QVERIFY(alerts.add(QStringLiteral("jorgovani")));
    QSignalSpy alerted(&alerts, &SongAlerts::alerted);
    QSignalSpy marks(&alerts, &SongAlerts::marksChanged);
    serve(document(QStringLiteral("Dino Merlin - Jorgovani"), QStringLiteral("Ništa")));
    QVERIFY(fetchAndCheck(alerts));
    QTRY_COMPARE(alerted.size(), 1);
    QVERIFY(!alerted.at(0).at(2).toBool());
    QCOMPARE(alerts.markedLinks(), QSet<QString>{RadioX});
    QCOMPARE(m_service.calls.size(), 0);
    // Heard, the mark goes.
    alerts.noteOnAir(RadioX, QStringLiteral("Dino Merlin - Jorgovani"));
    QVERIFY(alerts.markedLinks().isEmpty());
    QCOMPARE(marks.size(), 2);
    if (notifications)
        QVERIFY(m_service.start(m_bus.address()));
}

QTEST_GUILESS_MAIN(TestSongAlerts)
#include "tst_songalerts.moc"
