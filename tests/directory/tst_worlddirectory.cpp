// The world's station directory without a window: what of an answer becomes a station (a
// name, a playable link, texts cut and plain, at most 50), and the public directory's servers:
// named by its entry point once, one picked, the next one after a failure (a loopback server
// speaking the API, tests/support/directoryserver.py).

#include "scriptprocess.h"

#include "directory/worlddirectory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestWorldDirectory : public QObject {
    Q_OBJECT

private slots:
    void answerToStations_data();
    void answerToStations();
    void atMostFiftyStations();
    void entryPointNamesTheServers();
};

void TestWorldDirectory::answerToStations_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("name"); // empty: left out
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("comment");
    const QByteArray whole = R"({"name":"Radio X","url":"http://h/a","url_resolved":"http://h/b",)"
                             R"("stationuuid":"u","countrycode":"BA","codec":"MP3","bitrate":128})";
    QTest::newRow("whole") << whole << "Radio X"
                           << "http://h/b" << QStringLiteral("BA · MP3 · 128 kbit/s");
    QTest::newRow("resolved link not playable: the link")
        << QByteArray(R"({"name":"X","url":"http://h/a","url_resolved":"file:///etc/passwd"})")
        << "X"
        << "http://h/a" << QString();
    QTest::newRow("local file") << QByteArray(R"({"name":"X","url":"file:///etc/passwd"})")
                                << QString() << QString() << QString();
    QTest::newRow("javascript") << QByteArray(R"x({"name":"X","url":"javascript:alert(1)"})x")
                                << QString() << QString() << QString();
    QTest::newRow("no name") << QByteArray(R"({"name":"  ","url":"http://h/a"})") << QString()
                             << QString() << QString();
    QTest::newRow("controls and a heading's mark")
        << QByteArray("{\"name\":\"\\u00a4 A\\nB\\u0007\",\"url\":\"http://h/a\"}") << "A B"
        << "http://h/a" << QString();
    QTest::newRow("markup stays text")
        << QByteArray(R"({"name":"<b>X</b>","url":"http://h/a"})") << "<b>X</b>"
        << "http://h/a" << QString();
    QTest::newRow("a long name cut to 200")
        << QByteArray("{\"name\":\"") + QByteArray(5000, 'n') + "\",\"url\":\"http://h/a\"}"
        << QString(200, u'n') << "http://h/a" << QString();
    QTest::newRow("a number as name")
        << QByteArray(R"({"name":5,"url":"http://h/a"})") << QString() << QString() << QString();
}

void TestWorldDirectory::answerToStations() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, name);
    QFETCH(QString, link);
    QFETCH(QString, comment);
    const std::optional<QList<WorldStation>> stations = parseWorldStations("[" + entry + "]");
    QVERIFY(stations);
    if (name.isEmpty()) {
        QVERIFY(stations->isEmpty());
        return;
    }
    QCOMPARE(stations->size(), 1);
    QCOMPARE(stations->first().name, name);
    QCOMPARE(stations->first().link, link);
    QCOMPARE(stations->first().comment(), comment);
}

void TestWorldDirectory::atMostFiftyStations() {
    QJsonArray many;
    for (int i = 0; i < 500; ++i)
        many.append(QJsonObject{{"name", QString::number(i)}, {"url", "http://h/a"}});
    QCOMPARE(parseWorldStations(QJsonDocument(many).toJson())->size(), WorldDirectory::MaxStations);
    QString why;
    QVERIFY(!parseWorldStations("{\"name\":1}", &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(!parseWorldStations("[{\"name\":", &why));
}

void TestWorldDirectory::entryPointNamesTheServers() {
    QTemporaryDir dir;
    QFile json(dir.filePath(QStringLiteral("stations.json")));
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(R"([{"name":"Radio Jedan","url":"http://127.0.0.1:9/a","stationuuid":"u-1"}])");
    json.close();
    QProcess server;
    QString error;
    const int port =
        startPortScript(server, QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/directoryserver.py"),
                        {json.fileName()}, QStringLiteral("the directory server"), error);
    QVERIFY2(port > 0, qPrintable(error));
    const QString entry = QStringLiteral("http://127.0.0.1:%1/plain/").arg(port);
    // Whichever server is picked first (one of two, at random: over eight directories the one
    // nobody answers on comes first almost surely), the search ends at the one that answers.
    for (int i = 0; i < 8; ++i) {
        WorldDirectory directory(entry, WorldDirectory::Kind::EntryPoint);
        QSignalSpy found(&directory, &WorldDirectory::found);
        QSignalSpy failed(&directory, &WorldDirectory::failed);
        for (const char* text : {"jedan", "radio"}) {
            directory.search(QString::fromLatin1(text));
            QTRY_COMPARE_WITH_TIMEOUT(found.size() + failed.size(), 1, 15000);
            QCOMPARE(failed.size(), 0);
            QCOMPARE(found.takeFirst().at(1).value<QList<WorldStation>>().size(), 1);
            // Only host names were taken, under the entry point's scheme, port and path.
            QCOMPARE(directory.servers(),
                     (QStringList{QStringLiteral("http://127.0.0.3:%1/plain/").arg(port), entry}));
            QCOMPARE(directory.currentServer(), entry);
        }
    }
    stopScript(server);
    // Each directory asked for the servers once.
    const QByteArray log = server.readAllStandardOutput();
    QCOMPARE(log.count("/plain/json/servers"), 8);
    QCOMPARE(log.count("/plain/json/stations/search"), 16);
}

QTEST_GUILESS_MAIN(TestWorldDirectory)
#include "tst_worlddirectory.moc"
