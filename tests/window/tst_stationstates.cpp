// The window shows what the list server says of its stations (stanje.json beside lista.txt,
// served by tests/support/listserver.py): a station found dead is drawn dimmed and says so in
// its tooltip and to a screen reader, with the check's local time (the test runs in
// Europe/Sarajevo, an hour off UTC in winter, so a UTC time shown as it stands is caught), and
// can still be played; a live station's song is its tooltip and description, and the search
// finds the station by it. A document that
// is missing, 10 MB, broken or old leaves the list as it always was.

#include "directory/stationstatefeed.h"
#include "radiowindow.h"
#include "serverprocess.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTextDocument>
#include <QToolTip>

#include <ctime>

namespace {

const QByteArray kLive = "http://127.0.0.1:1/zivi.mp3";
const QByteArray kDead = "http://127.0.0.1:1/mrtvi.mp3";
const QByteArray kUnknown = "http://127.0.0.1:1/nepoznat.mp3";
const QByteArray kLongDead = "http://127.0.0.1:1/dugi.mp3";
// Cut at the list's edge: its tooltip holds the caption first.
const QString kLongCaption = QStringLiteral("Radio ") + QString(300, u'W');
const QString kSong = QStringLiteral("Zdravko Čolić - Pjevam danju, pjevam noću");

// Two rows with the same caption, one dead and one the document does not name, so the two
// differ only by the dimming.
const QByteArray kList = "[INFO]\r\nVerzija=v1.1\r\n"
                         "[LINKS]\r\nStranica=http://127.0.0.1:1/\r\n"
                         "[BiH]\r\n"
                         "Radio Zivi=" +
                         kLive +
                         "\r\n"
                         "Radio=" +
                         kDead +
                         "\r\n"
                         "Radio=" +
                         kUnknown + "\r\n" + kLongCaption.toUtf8() + '=' + kLongDead + "\r\n";

QString plainToolTip(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

QByteArray stateDocument(const QByteArray& time, const QByteArray& deadChecked) {
    return "{\"format\": 1, \"checked\": \"" + time + "\", \"stations\": {\"" + kLive +
           "\": {\"verdict\": \"ok\", \"song\": \"" + kSong.toUtf8() +
           "\", \"bitrate\": 128000, \"checked\": \"" + time + "\"}, \"" + kDead +
           "\": {\"verdict\": \"dead\", \"checked\": \"" + deadChecked + "\"}, \"" + kLongDead +
           "\": {\"verdict\": \"timeout\", \"checked\": \"" + deadChecked +
           "\"}, \"http://127.0.0.1:1/\": {\"verdict\": \"dead\", \"checked\": \"" + time + "\"}}}";
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestStationStates : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsShowTheServersStates();
    void deadStationCanStillBePlayed();
    void searchFindsSongOnAir();
    void listAsAlwaysWithoutAState_data();
    void listAsAlwaysWithoutAState();

private:
    // The window over kList with its list server at base; waits for the first state fetch.
    bool startWith(RadioFixture& fixture, const QString& base);
    int row(const TRadio& radio, const QString& caption, const QByteArray& link) const;
    QString tooltipOf(const TRadio& radio, int item) const;
    QString descriptionOf(const TRadio& radio, int item) const;

    QTemporaryDir m_root;
    ServerProcess m_server;
    QDateTime m_deadChecked;
};

void TestStationStates::initTestCase() {
    QVERIFY(m_root.isValid());
    // Minutes only: the document's times have no fraction of a second.
    m_deadChecked = QDateTime::currentDateTimeUtc().addSecs(-120);
    m_deadChecked.setTime(QTime(m_deadChecked.time().hour(), m_deadChecked.time().minute(), 0));
    const QByteArray dead = m_deadChecked.toString(Qt::ISODate).toUtf8();
    for (const char* dir : {"good", "broken", "old", "none", "big"})
        QVERIFY(QDir(m_root.path()).mkpath(QLatin1String(dir)));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("good/stanje.json")),
                      stateDocument("@NOW@", dead)));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("broken/stanje.json")),
                      stateDocument("@NOW@", dead).chopped(30)));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("old/stanje.json")),
                      stateDocument("@AGO-2400@", "@AGO-2400@")));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("big/stanje.json")),
                      stateDocument("@NOW@", dead)));
    // "state" serves the documents with their times filled in; lista.txt is not there (404),
    // so each window reads its saved copy.
    QVERIFY2(m_server.start(m_root.path(), {QStringLiteral("--mode"), QStringLiteral("state")}),
             qPrintable(m_server.error()));
}

bool TestStationStates::startWith(RadioFixture& fixture, const QString& base) {
    fixture.list.write(kList);
    qputenv("LUMRA_LIST_SERVER", base.toUtf8());
    fixture.show();
    auto* feed = fixture.app().findChild<StationStateFeed*>();
    if (!feed)
        return false;
    return QTest::qWaitFor([feed] { return feed->lastResult().has_value(); }, 30000);
}

int TestStationStates::row(const TRadio& radio, const QString& caption,
                           const QByteArray& link) const {
    const StationList* list = stationList(radio);
    for (int i = 0; i < list->rowCount(); ++i)
        if (list->captionAt(i) == caption && list->linkAt(i) == QString::fromUtf8(link))
            return i;
    return -1;
}

QString TestStationStates::tooltipOf(const TRadio& radio, int item) const {
    // The last tooltip goes first: hiding takes a moment.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000))
        return QStringLiteral("<the last tooltip stays>");
    StationList* list = stationList(radio);
    list->scrollTo(list->model()->index(item, 0));
    const QPoint at = list->rowRect(item).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    // A row with nothing to say shows none (waited for a while).
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 1000))
        return {};
    return plainToolTip(QToolTip::text());
}

// What a screen reader is told of the row: the description of its accessible cell.
QString TestStationStates::descriptionOf(const TRadio& radio, int item) const {
    StationList* list = stationList(radio);
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    if (!view || !view->tableInterface())
        return QStringLiteral("<no table>");
    QAccessibleInterface* cell = view->tableInterface()->cellAt(item, 0);
    return cell ? cell->text(QAccessible::Description) : QStringLiteral("<no cell>");
}

void TestStationStates::rowsShowTheServersStates() {
    RadioFixture fixture;
    QVERIFY(startWith(fixture, m_server.url(QStringLiteral("good/"))));
    const TRadio& radio = *fixture;
    auto* feed = fixture.app().findChild<StationStateFeed*>();
    QCOMPARE(feed->lastResult(), StationStateFeed::Result::Updated);
    const int live = row(radio, QStringLiteral("Radio Zivi"), kLive);
    const int dead = row(radio, QStringLiteral("Radio"), kDead);
    const int unknown = row(radio, QStringLiteral("Radio"), kUnknown);
    QVERIFY(live >= 0 && dead >= 0 && unknown >= 0);

    // The check's time as this computer's clock shows it: 14:05 UTC is 15:05 in Sarajevo.
    const QString deadText = QStringLiteral("ne radi, provjereno u ") +
                             m_deadChecked.toLocalTime().toString(QStringLiteral("HH:mm"));
    QVERIFY(m_deadChecked.toLocalTime().toString(QStringLiteral("HH:mm")) !=
            m_deadChecked.toString(QStringLiteral("HH:mm")));
    QCOMPARE(tooltipOf(radio, dead), deadText);
    QCOMPARE(descriptionOf(radio, dead), deadText);
    QCOMPARE(tooltipOf(radio, live), kSong);
    QCOMPARE(descriptionOf(radio, live), kSong);
    QCOMPARE(tooltipOf(radio, unknown), QString());
    const int longDead = row(radio, kLongCaption, kLongDead);
    QVERIFY(longDead >= 0);
    QCOMPARE(tooltipOf(radio, longDead), kLongCaption + u'\n' + deadText);
    QCOMPARE(descriptionOf(radio, unknown), QString());
    // A web link is no station, whatever the document says of its address.
    const int link = row(radio, QStringLiteral("\u2022 Stranica"), "http://127.0.0.1:1/");
    QVERIFY(link >= 0);
    QCOMPARE(descriptionOf(radio, link), QStringLiteral("web stranica")); // its kind, no state

    // Dimmed: the dead row looks other than the same caption of a row without a state.
    StationList* list = stationList(radio);
    list->clearSelection();
    list->setCurrentIndex(QModelIndex());
    QApplication::processEvents();
    const QImage shown = list->viewport()->grab().toImage();
    const QRect deadRect = list->rowRect(dead);
    const QRect unknownRect = list->rowRect(unknown);
    QVERIFY(shown.copy(deadRect) != shown.copy(unknownRect));
    QVERIFY(list->model()->index(dead, 0).flags() & Qt::ItemIsEnabled);
}

void TestStationStates::deadStationCanStillBePlayed() {
    RadioFixture fixture;
    QVERIFY(startWith(fixture, m_server.url(QStringLiteral("good/"))));
    TRadio& radio = *fixture;
    const int dead = row(radio, QStringLiteral("Radio"), kDead);
    QVERIFY(dead >= 0);
    stationList(radio)->selectRow(dead);
    QTest::mouseClick(playButton(radio), Qt::LeftButton);
    QCOMPARE(engine(radio)->URL(), QString::fromUtf8(kDead));
}

void TestStationStates::searchFindsSongOnAir() {
    RadioFixture fixture;
    QVERIFY(startWith(fixture, m_server.url(QStringLiteral("good/"))));
    TRadio& radio = *fixture;
    stationList(radio)->setFocus();
    QTest::keyClick(stationList(radio), Qt::Key_F, Qt::ControlModifier);
    auto* line = radio.findChild<QLineEdit*>(QStringLiteral("Trazi"));
    QVERIFY(line && line->isVisible());
    // "nocu" for "noću": the song is folded as captions are.
    QTest::keyClicks(line, QStringLiteral("pjevam nocu"));
    const StationList* list = stationList(radio);
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->captionAt(0), QStringLiteral("Radio Zivi"));
    QCOMPARE(list->selectedRow(), 0);
}

void TestStationStates::listAsAlwaysWithoutAState_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("serverArgs");
    QTest::newRow("none at all (404)") << QStringLiteral("none/") << QStringList();
    QTest::newRow("10 MB") << QStringLiteral("big/")
                           << QStringList{QStringLiteral("--mode"), QStringLiteral("huge"),
                                          QStringLiteral("--huge-bytes"),
                                          QStringLiteral("10000000")};
    QTest::newRow("broken") << QStringLiteral("broken/") << QStringList();
    QTest::newRow("40 minutes old") << QStringLiteral("old/") << QStringList();
}

void TestStationStates::listAsAlwaysWithoutAState() {
    QFETCH(QString, base);
    QFETCH(QStringList, serverArgs);
    ServerProcess own;
    if (!serverArgs.isEmpty())
        QVERIFY2(own.start(m_root.path(), serverArgs), qPrintable(own.error()));
    const QString url = serverArgs.isEmpty() ? m_server.url(base) : own.url(base);

    // The same list with no list server at all, as a start without states always looked.
    RadioFixture plain;
    QVERIFY(startWith(plain, QStringLiteral("http://127.0.0.1:1/")));
    const QStringList rows = listRows(*plain);
    const QImage plainImage = stationList(*plain)->viewport()->grab().toImage();
    plain.reset();

    RadioFixture fixture;
    QVERIFY(startWith(fixture, url));
    const TRadio& radio = *fixture;
    auto* feed = fixture.app().findChild<StationStateFeed*>();
    QVERIFY(feed->lastResult() != StationStateFeed::Result::Updated);
    QVERIFY(feed->states().isEmpty());
    QCOMPARE(listRows(radio), rows);
    const QAbstractItemModel* model = stationList(radio)->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i, 0);
        QVERIFY(!index.data(StationList::DimmedRole).toBool());
        QVERIFY(index.data(StationList::StateTextRole).isNull());
        // Nothing but a heading's or a web link's kind.
        const QVariant said = index.data(Qt::AccessibleDescriptionRole);
        QVERIFY2(said.isNull() || said == QStringLiteral("naslov") ||
                     said == QStringLiteral("web stranica"),
                 qPrintable(said.toString()));
    }
    QCOMPARE(stationList(radio)->viewport()->grab().toImage(), plainImage);
}

int main(int argc, char** argv) {
    // An hour off UTC in winter: the check's time must be shown in local time.
    qputenv("TZ", "Europe/Sarajevo");
    tzset();
    QApplication app(argc, argv);
    TestStationStates test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stationstates.moc"
