// The world's station directory in the search line, on the real window: a loopback server
// speaking the radio-browser API (tests/support/directoryserver.py) plain, slow, down, with
// 10 MB, markup or broken JSON, and a real Icecast for its stations. The list's matches show
// at once; the directory's follow under "¤ Svijet" once typing rests, asked once, with the
// program's User-Agent; a failure says "¤ Svijet (nije dostupan)" and leaves the matches as
// they are; a play is counted; the listener and the list can switch it off.

#include "radiowindow.h"
#include "scriptprocess.h"
#include "streamserver.h"

#include "directory/worlddirectory.h"
#include "session/listenerstate.h"
#include "session/listeningsession.h"
#include "widgets/searchline.h"
#include "widgets/stationlist.h"
#include "window/ownstationmenu.h"
#include "window/worldsearch.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString World = QStringLiteral("¤ Svijet");
const QString Unavailable = QStringLiteral("¤ Svijet (nije dostupan)");

} // namespace

class TestWorldSearch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void directoryRowsFollowTheMatches();
    void aFailingDirectoryLeavesTheMatches_data();
    void aFailingDirectoryLeavesTheMatches();
    void markupIsPlainText();
    void directoryStationPlaysAndIsCounted();
    void switchedOffAsksNothing();
    void theListNamesTheServer_data();
    void theListNamesTheServer();

private:
    void startWindow(const QString& server, const QByteArray& info = QByteArray());
    QStringList captions() const;
    void type(const QString& text);
    // The requests the directory server has had since the last call.
    QList<QJsonObject> requests();

    QTemporaryDir m_dir;
    StreamServer m_icecast;
    QProcess m_directory;
    int m_port = 0;
    QByteArray m_log;
    RadioFixture m_radio;
};

void TestWorldSearch::initTestCase() {
    QVERIFY(m_dir.isValid());
    qputenv("XDG_STATE_HOME", m_dir.filePath(QStringLiteral("state")).toLocal8Bit());
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64")}), qPrintable(m_icecast.error()));
    const auto station = [](const QString& name, const QString& url, const QString& uuid) {
        return QJsonObject{{"name", name},        {"url", url},          {"url_resolved", url},
                           {"stationuuid", uuid}, {"countrycode", "BA"}, {"codec", "MP3"},
                           {"bitrate", 64},       {"tags", "pop,rock"}};
    };
    const QJsonArray stations{station("Radio Svijet Jedan", m_icecast.url("a.mp3?svijet"), "u-1"),
                              station("Radio Lokalna Datoteka", "file:///etc/passwd", "u-2"),
                              station("Radio Svijet Dva", m_icecast.url("a.mp3?dva"), "u-3")};
    QFile file(m_dir.filePath(QStringLiteral("stations.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(stations).toJson());
    file.close();
    QString error;
    m_port =
        startPortScript(m_directory, QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/directoryserver.py"),
                        {file.fileName()}, QStringLiteral("the directory server"), error);
    QVERIFY2(m_port > 0, qPrintable(error));
}

void TestWorldSearch::init() {
    m_radio.reset();
    QFile::remove(ListenerState::stateFilePath());
    requests();
}

void TestWorldSearch::cleanupTestCase() {
    m_radio.reset();
    stopScript(m_directory);
    qunsetenv("LUMRA_DIRECTORY");
}

void TestWorldSearch::startWindow(const QString& server, const QByteArray& info) {
    if (server.isNull())
        qunsetenv("LUMRA_DIRECTORY");
    else
        qputenv("LUMRA_DIRECTORY", server.toUtf8());
    m_radio.list.write("[INFO]\nVerzija=v1.1\n" + info + "[BiH]\nRadio Delta=" +
                       m_icecast.url(QStringLiteral("a.mp3?delta")).toUtf8() + "\n");
    m_radio.show(true);
}

QStringList TestWorldSearch::captions() const {
    QStringList out;
    const StationList* lista = stationList(*m_radio);
    for (int i = 0; i < lista->rowCount(); ++i)
        out << lista->captionAt(i);
    return out;
}

void TestWorldSearch::type(const QString& text) {
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(control<SearchLine>(*m_radio, "Trazi"), text);
}

QList<QJsonObject> TestWorldSearch::requests() {
    m_log += m_directory.readAllStandardOutput();
    QList<QJsonObject> out;
    for (const QByteArray& line : m_log.split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    m_log.clear();
    return out;
}

void TestWorldSearch::directoryRowsFollowTheMatches() {
    startWindow(QStringLiteral("http://127.0.0.1:%1/hold3/").arg(m_port));
    type(QStringLiteral("radio"));
    // The list's match at once, the directory still asked (held 3 s).
    QCOMPARE(captions(), QStringList{"Radio Delta"});
    QTRY_COMPARE_WITH_TIMEOUT(
        captions(), (QStringList{"Radio Delta", World, "Radio Svijet Jedan", "Radio Svijet Dva"}),
        8000);
    // The list's match stays selected; the station with a local file's address is left out.
    QCOMPARE(stationList(*m_radio)->selectedRow(), 0);
    const QModelIndex row = stationList(*m_radio)->model()->index(2, 0);
    QCOMPARE(row.data(StationList::StateTextRole).toString(),
             QStringLiteral("BA · MP3 · 64 kbit/s · Oznake: pop,rock"));
    // Asked once for the word typed letter by letter, only the search text, naming the program.
    const QList<QJsonObject> asked = requests();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().value("path").toString(),
             QStringLiteral("/hold3/json/stations/search?name=radio&limit=50&hidebroken=true&"
                            "order=clickcount&reverse=true"));
    QCOMPARE(asked.first().value("user_agent").toString().toUtf8(), WorldDirectory::userAgent());
    // A text typed on supersedes the rows; the rows of a text shown again come at once.
    QTest::keyClicks(control<SearchLine>(*m_radio, "Trazi"), QStringLiteral(" svijet d"));
    // Until the directory answers, the list says it has no match.
    QCOMPARE(captions(), QStringList{QStringLiteral("Nema stanica za \u201Eradio svijet d\u201C")});
    QTRY_COMPARE_WITH_TIMEOUT(captions(), (QStringList{World, "Radio Svijet Dva"}), 8000);
}

void TestWorldSearch::aFailingDirectoryLeavesTheMatches_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("slow (beyond the answer deadline)") << "slow";
    QTest::newRow("10 MB") << "big";
    QTest::newRow("broken JSON") << "broken";
    QTest::newRow("HTTP 500") << "error";
    QTest::newRow("down") << "down";
}

void TestWorldSearch::aFailingDirectoryLeavesTheMatches() {
    QFETCH(QString, mode);
    ClosedPort closed;
    startWindow(mode == QLatin1String("down")
                    ? QStringLiteral("http://127.0.0.1:%1/").arg(closed.port())
                    : QStringLiteral("http://127.0.0.1:%1/%2/").arg(m_port).arg(mode));
    type(QStringLiteral("radio"));
    QCOMPARE(captions(), QStringList{"Radio Delta"});
    QTRY_COMPARE_WITH_TIMEOUT(captions(), (QStringList{"Radio Delta", Unavailable}), 10000);
    QCOMPARE(stationList(*m_radio)->selectedRow(), 0);
}

void TestWorldSearch::markupIsPlainText() {
    startWindow(QStringLiteral("http://127.0.0.1:%1/markup/").arg(m_port));
    type(QStringLiteral("svijet jedan"));
    QTRY_COMPARE_WITH_TIMEOUT(
        captions(), (QStringList{World, "<img src=/dev/zero><b>Radio Svijet Jedan</b>"}), 8000);
}

void TestWorldSearch::directoryStationPlaysAndIsCounted() {
    startWindow(QStringLiteral("http://127.0.0.1:%1/plain/").arg(m_port));
    type(QStringLiteral("svijet jedan"));
    QTRY_COMPARE_WITH_TIMEOUT(captions(), (QStringList{World, "Radio Svijet Jedan"}), 8000);
    // Nothing of the list matched: the directory's station is selected, Enter plays it.
    QCOMPARE(stationList(*m_radio)->selectedRow(), 1);
    requests();
    QTest::keyClick(control<SearchLine>(*m_radio, "Trazi"), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(),
                              QStringLiteral("Status: Slusate Radio Svijet Jedan sa brzinom od 64 "
                                             "Kbit/s.."),
                              15000);
    // Counted by the station's id, and nothing else was asked.
    QList<QJsonObject> asked;
    QTRY_VERIFY_WITH_TIMEOUT((asked += requests(), !asked.isEmpty()), 5000);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().value("path").toString(), QStringLiteral("/plain/json/url/u-1"));
    QCOMPARE(asked.first().value("user_agent").toString().toUtf8(), WorldDirectory::userAgent());
    QCOMPARE(m_radio->session().currentLink(), m_icecast.url(QStringLiteral("a.mp3?svijet")));
    // Kept as a favourite and as an own station like any station.
    QTest::keyClick(stationList(*m_radio), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(ListenerState::load().favourites,
             (QList<RememberedStation>{{"Radio Svijet Jedan", m_icecast.url("a.mp3?svijet")}}));
    QVERIFY(m_radio->ownStationMenu().copySelected());
    QCOMPARE(ListenerState::load().ownStations,
             (QList<RememberedStation>{{"Radio Svijet Jedan", m_icecast.url("a.mp3?svijet")}}));
    // The search shows it among the own stations now, and the directory's rows again at once.
    QCOMPARE(captions(), (QStringList{QStringLiteral("¤ Moje stanice"), "Radio Svijet Jedan", World,
                                      "Radio Svijet Jedan"}));
}

void TestWorldSearch::switchedOffAsksNothing() {
    startWindow(QStringLiteral("http://127.0.0.1:%1/plain/").arg(m_port));
    QAction* entry = control<QAction>(*m_radio, "TraziUSvijetu");
    QCOMPARE(entry->text(), QStringLiteral("Trazi i u svijetu"));
    QVERIFY(entry->isChecked());
    entry->setChecked(false);
    type(QStringLiteral("radio"));
    QTest::qWait(WorldSearch::RestMs + 600); // negative check: past the rest, nothing asked
    QCOMPARE(captions(), QStringList{"Radio Delta"});
    QVERIFY(requests().isEmpty());
    // Kept: the next start asks nothing either.
    m_radio.reset();
    startWindow(QStringLiteral("http://127.0.0.1:%1/plain/").arg(m_port));
    QVERIFY(!control<QAction>(*m_radio, "TraziUSvijetu")->isChecked());
    type(QStringLiteral("radio"));
    QTest::qWait(WorldSearch::RestMs + 600); // negative check: nothing asked
    QVERIFY(requests().isEmpty());
}

void TestWorldSearch::theListNamesTheServer_data() {
    QTest::addColumn<QString>("environment"); // null: LUMRA_DIRECTORY unset
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<bool>("asks");
    QTest::newRow("Direktorij=URL")
        << QString() << QByteArray("Direktorij=http://127.0.0.1:%1/plain/\n") << true;
    QTest::newRow("Direktorij= switches it off")
        << QString() << QByteArray("Direktorij=\n") << false;
    QTest::newRow("LUMRA_DIRECTORY overrides Direktorij=")
        << "http://127.0.0.1:%1/plain/" << QByteArray("Direktorij=\n") << true;
}

void TestWorldSearch::theListNamesTheServer() {
    QFETCH(QString, environment);
    QFETCH(QByteArray, info);
    QFETCH(bool, asks);
    info.replace("%1", QByteArray::number(m_port));
    startWindow(environment.isNull() ? QString() : environment.arg(m_port), info);
    type(QStringLiteral("svijet"));
    if (asks) {
        QTRY_COMPARE_WITH_TIMEOUT(
            captions(), (QStringList{World, "Radio Svijet Jedan", "Radio Svijet Dva"}), 8000);
    } else {
        QTest::qWait(WorldSearch::RestMs + 600); // negative check: nothing asked
        QCOMPARE(captions(), QStringList{QStringLiteral("Nema stanica za \u201Esvijet\u201C")});
        QVERIFY(requests().isEmpty());
    }
}

QTEST_MAIN(TestWorldSearch)
#include "tst_worldsearch.moc"
