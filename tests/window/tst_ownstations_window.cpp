// The listener's own stations on the real window, against a real Icecast: the dialog "Nova
// stanica" (its messages beside the fields), the section "¤ Moje stanice" first in the view of
// all stations and in the empty search, playing, Ctrl+D, a restart, "Uredi stanicu…", "Ukloni
// stanicu" and "Dodaj u moje stanice" in the list's menu (also for a station played from
// outside the list), export and import; with no own station the window is the one of before.

#include "radiowindow.h"
#include "streamserver.h"

#include "session/listenerstate.h"
#include "session/listeningsession.h"
#include "widgets/searchline.h"
#include "widgets/stationlist.h"
#include "window/ownstationdialog.h"
#include "window/ownstationmenu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {

// Caption of the section heading. It takes up a row of its own in captions(), so with an own
// station present the heading is row 0 and the first own station row 1.
const QString Own = QStringLiteral("¤ Moje stanice");
// %1 takes the station's name. The 64 agrees with the rate both streams are given in
// initTestCase(), so a stream started at another rate would never match this text.
const QString Playing = QStringLiteral("Status: Slusate %1 sa brzinom od 64 Kbit/s..");

} // namespace

// One state folder and one Icecast serve the whole run, while init() builds a new window before
// each test and each data row. A test may therefore rely on an empty start, but not on anything an
// earlier test left behind.
class TestOwnStationsWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void dialogTellsWhatIsWrong_data();
    void dialogTellsWhatIsWrong();
    void ownStationPlaysAndIsKept();
    void menuFollowsTheRow();
    void stationFromOutsideCanBeKept();
    void exportAndImport();

private:
    QStringList captions() const;
    // The dialog through the list's menu, filled in and "Dodaj" clicked.
    OwnStationDialog* addThroughDialog(const QString& caption, const QString& link);
    QAction* action(const char* name) const { return control<QAction>(*m_radio, name); }

    // Declared before the window, so it is destroyed after it: the state folder is still there
    // while a leftover window closes.
    QTemporaryDir m_state;
    StreamServer m_icecast;
    RadioFixture m_radio;
    // The rows right after the window is shown, before a test has changed anything. Tests compare
    // with them to prove that the list's own rows are untouched.
    QStringList m_startRows;
};

void TestOwnStationsWindow::initTestCase() {
    QVERIFY(m_state.isValid());
    // Has to come before init() asks for the state file's path or builds a window.
    qputenv("XDG_STATE_HOME", m_state.path().toLocal8Bit());
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("b.mp3:mp3:64")}),
             qPrintable(m_icecast.error()));
}

void TestOwnStationsWindow::init() {
    // The old window goes before the state file does, so nothing it may write while closing
    // reaches the next test.
    m_radio.reset();
    QFile::remove(ListenerState::stateFilePath());
    // The bytes C2 A4 are "¤" in UTF-8. The query after a.mp3 gives the station an address of its
    // own, though the stream behind it is the same one that other tests use with another query.
    m_radio.list.write("[INFO]\nVerzija=v1.1\n[BiH]\n\xC2\xA4 Gradovi=\nRadio Jedan=" +
                       m_icecast.url(QStringLiteral("a.mp3?jedan")).toUtf8() + "|MP3\n");
    m_radio.show(true);
    m_startRows = listRows(*m_radio);
    // Drops the boxes of the start, so that a test can compare the whole list of messages with
    // just its own.
    m_radio.boxes.boxes.clear();
}

void TestOwnStationsWindow::cleanupTestCase() {
    // The window is closed first, so no player is still connected when the server stops.
    m_radio.reset();
    m_icecast.stop();
}

QStringList TestOwnStationsWindow::captions() const {
    QStringList out;
    const StationList* lista = stationList(*m_radio);
    for (int i = 0; i < lista->rowCount(); ++i)
        out << lista->captionAt(i);
    return out;
}

// Returns null when the dialog is not found or does not appear in time, so callers must check the
// result. After a station is accepted the dialog goes away and the pointer must not be used again;
// after a refusal it stays open and can be examined.
OwnStationDialog* TestOwnStationsWindow::addThroughDialog(const QString& caption,
                                                          const QString& link) {
    QMenu* menu = openListMenu(*m_radio, 0);
    action("DodajStanicu")->trigger();
    // Triggering the action directly does not close the popup as a click would, so it is hidden by
    // hand.
    menu->hide();
    auto* dialog = m_radio->findChild<OwnStationDialog*>(QStringLiteral("OwnStationDialog"));
    if (!dialog || !QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    dialog->findChild<QLineEdit*>(QStringLiteral("Naziv"))->setText(caption);
    dialog->findChild<QLineEdit*>(QStringLiteral("Adresa"))->setText(link);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Dodaj")), Qt::LeftButton);
    return dialog;
}

void TestOwnStationsWindow::dialogTellsWhatIsWrong_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("link");
    // Object name of the label that has to show the message, which ties each mistake to its field.
    QTest::addColumn<QString>("problemLabel");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no name") << ""
                             << "http://127.0.0.1/x"
                             << "NazivProblem"
                             << "Upisite naziv stanice.";
    QTest::newRow("a local file") << "X"
                                  << "file:///etc/passwd"
                                  << "AdresaProblem"
                                  << "Adresa nije adresa stanice (http, https, mms, rtsp...).";
    QTest::newRow("markup in the address, not read as markup")
        << "X"
        << "<img src=/dev/zero>"
        << "AdresaProblem"
        << "Adresa nije adresa stanice (http, https, mms, rtsp...).";
    // The fixed part has 17 characters, so the address is 17 + 2100 = 2117 long, 69 over the
    // limit.
    QTest::newRow("over 2048 characters")
        << "X"
        << "http://127.0.0.1/" + QString(2100, u'a') << "AdresaProblem"
        << "Adresa je duza od 2048 znakova.";
}

void TestOwnStationsWindow::dialogTellsWhatIsWrong() {
    QFETCH(QString, caption);
    QFETCH(QString, link);
    QFETCH(QString, problemLabel);
    QFETCH(QString, problem);
    OwnStationDialog* dialog = addThroughDialog(caption, link);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Nova stanica"));
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("Odustani"))->text(),
             QStringLiteral("Odustani"));
    // Still open with what was typed (nothing cut), the message beside its field.
    QVERIFY(dialog->isVisible());
    // Compares the whole text: a length limit on the field itself would cut the long address and
    // fail here.
    QCOMPARE(dialog->linkEdit()->text(), link);
    auto* label = dialog->findChild<QLabel*>(problemLabel);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), problem);
    // With automatic format detection a label could render typed markup; plain text rules that
    // out.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(m_radio->session().ownStations().isEmpty());
    QCOMPARE(listRows(*m_radio), m_startRows);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Odustani")), Qt::LeftButton);
    // Waits with the event loop running, as the dialog need not be gone the moment the click
    // returns.
    QTRY_VERIFY(!m_radio->findChild<OwnStationDialog*>());
}

void TestOwnStationsWindow::ownStationPlaysAndIsKept() {
    const QString link = m_icecast.url(QStringLiteral("b.mp3?moj"));
    QVERIFY(addThroughDialog(QStringLiteral("Moj & <b>radio</b>"), link));
    QTRY_VERIFY(!m_radio->findChild<OwnStationDialog*>());
    // "&" marks a shortcut letter in many Qt texts and the tags look like rich text, so the
    // comparisons below show that the name passes through unchanged.
    const QString name = QStringLiteral("Moj & <b>radio</b>");
    QCOMPARE(captions().mid(0, 2), (QStringList{Own, name}));
    // The list's own rows follow as before.
    QCOMPARE(listRows(*m_radio).mid(2), m_startRows);

    StationList* lista = stationList(*m_radio);
    lista->selectRow(1);
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg(name), 15000);
    lista->setFocus();
    QTest::keyClick(lista, Qt::Key_D, Qt::ControlModifier);
    // begin() may be dereferenced only because the station was added above.
    QVERIFY(m_radio->session().isFavourite(*m_radio->session().directory().ownStations().begin()));

    // A restart, and a list that has changed: the own station is first, a favourite, recent.
    m_radio.reset();
    // init() does not run here, so the state file survives and only the list is replaced. What is
    // still known of the station must come from that file.
    m_radio.list.write("[INFO]\nVerzija=v1.1\n[CG]\nRadio Dva=" +
                       m_icecast.url(QStringLiteral("a.mp3?dva")).toUtf8() + "\n");
    m_radio.show(true);
    QCOMPARE(captions(), (QStringList{Own, name, "Radio Dva"}));
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    // The same station stands once in each section: it was added, marked with Ctrl+D and played.
    QCOMPARE(captions(), (QStringList{Own, name, QStringLiteral("¤ Omiljene"), name,
                                      QStringLiteral("¤ Nedavno"), name}));
    SearchLine* line = control<SearchLine>(*m_radio, "Trazi");
    QTest::keyClicks(line, "radio");
    // "radio" is found in both names regardless of case, and the own station keeps its heading in
    // the results.
    QCOMPARE(captions(), (QStringList{Own, name, "Radio Dva"}));
    // Leaves the search, so the comparisons below see the plain list without favourites and recent
    // stations.
    QTest::keyClick(line, Qt::Key_Escape);

    // Changed through "Uredi stanicu…", then removed: the window is the one of before.
    QMenu* menu = openListMenu(*m_radio, 1);
    QVERIFY(action("UrediStanicu")->isVisible());
    action("UrediStanicu")->trigger();
    menu->hide();
    auto* dialog = m_radio->findChild<OwnStationDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Uredi stanicu"));
    QCOMPARE(dialog->linkEdit()->text(), link);
    dialog->captionEdit()->setText(QStringLiteral("Novo ime"));
    // The button that confirms an edit has the same object name as the one that adds.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Dodaj")), Qt::LeftButton);
    QTRY_COMPARE(captions(), (QStringList{Own, "Novo ime", "Radio Dva"}));
    menu = openListMenu(*m_radio, 1);
    action("UkloniStanicu")->trigger();
    menu->hide();
    // Removing the last own station takes the heading away too.
    QCOMPARE(captions(), (QStringList{"Radio Dva"}));
    // Read afresh from the file while the window is still open, so the removal was already saved.
    QVERIFY(ListenerState::load().ownStations.isEmpty());
}

void TestOwnStationsWindow::menuFollowsTheRow() {
    // A station of the list: it can be copied into the own stations, once.
    const int jedan = stationList(*m_radio)->findRow(QStringLiteral("Radio Jedan"));
    QMenu* menu = openListMenu(*m_radio, jedan);
    QVERIFY(action("DodajUMojeStanice")->isVisible());
    QVERIFY(!action("UrediStanicu")->isVisible());
    QVERIFY(!action("UkloniStanicu")->isVisible());
    for (const char* always : {"DodajStanicu", "IzveziStanice", "UveziStanice"})
        QVERIFY2(action(always)->isVisible(), always);
    QCOMPARE(action("DodajStanicu")->text(), QStringLiteral("Dodaj stanicu…"));
    action("DodajUMojeStanice")->trigger();
    menu->hide();
    QCOMPARE(captions().mid(0, 2), (QStringList{Own, "Radio Jedan"}));
    menu = openListMenu(*m_radio, 1); // the copy, among the own stations
    QVERIFY(!action("DodajUMojeStanice")->isVisible());
    menu->hide();
    // A heading: only the entries that need no row.
    menu = openListMenu(*m_radio, stationList(*m_radio)->findRow(QStringLiteral("¤ Gradovi")));
    // The heading's row is looked up again because the copy and its section heading pushed the
    // list down by two rows.
    QVERIFY(!action("DodajUMojeStanice")->isVisible());
    QVERIFY(!action("UkloniStanicu")->isVisible());
    QVERIFY(action("DodajStanicu")->isVisible());
    menu->hide();
}

void TestOwnStationsWindow::stationFromOutsideCanBeKept() {
    const QString link = m_icecast.url(QStringLiteral("b.mp3"));
    m_radio->openAddresses({link});
    const QString name = QStringLiteral("127.0.0.1:%1/b.mp3").arg(m_icecast.port());
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg(name), 15000);
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(captions(),
             (QStringList{QStringLiteral("¤ Omiljene"), QStringLiteral("¤ Nedavno"), name}));
    // Row 2 is the station: the favourites heading is shown even with nothing under it, followed
    // by the recent heading.
    QMenu* menu = openListMenu(*m_radio, 2);
    QVERIFY(action("DodajUMojeStanice")->isVisible());
    action("DodajUMojeStanice")->trigger();
    menu->hide();
    QCOMPARE(captions(), (QStringList{Own, name, QStringLiteral("¤ Omiljene"),
                                      QStringLiteral("¤ Nedavno"), name}));
    QCOMPARE(ListenerState::load().ownStations, (QList<RememberedStation>{{name, link}}));
}

void TestOwnStationsWindow::exportAndImport() {
    // A false result means the station was accepted. It is never played here, so its address need
    // not answer.
    QVERIFY(!m_radio->session().addOwnStation(QStringLiteral("Moja"), "http://127.0.0.1:9/m"));
    stationList(*m_radio)->selectRow(stationList(*m_radio)->findRow(QStringLiteral("Radio Jedan")));
    // Acts on the row selected just above. The export then has two stations to carry, one own and
    // one favourite.
    m_radio->toggleFavourite();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stanice.xspf"));
    QVERIFY(m_radio->ownStationMenu().exportTo(path));
    QVERIFY(QFile(path).size() > 0);
    QVERIFY(m_radio->session().removeOwnStation("http://127.0.0.1:9/m"));
    QCOMPARE(listRows(*m_radio), m_startRows);
    QVERIFY(m_radio->ownStationMenu().importFrom(path));
    // Comparing the whole list also proves that the successful export showed no message. Both
    // stations count as new: "Moja" was removed and "Radio Jedan" was only a favourite.
    QCOMPARE(m_radio.boxes.messages(), QStringList{"Dodano u moje stanice: 2 od 2."});
    QCOMPARE(captions().mid(0, 3), (QStringList{Own, "Moja", "Radio Jedan"}));
    // Again: everything is there already.
    QVERIFY(!m_radio->ownStationMenu().importFrom(path));
    // Adding nothing makes importFrom() return false, yet the listener is still told the count.
    QCOMPARE(m_radio.boxes.messages().last(), QStringLiteral("Dodano u moje stanice: 0 od 2."));
    // A folder that cannot be written: a box says why, nothing is lost.
    QVERIFY(!m_radio->ownStationMenu().exportTo(dir.filePath(QStringLiteral("no/such/x.m3u"))));
    QCOMPARE(m_radio.boxes.errors().size(), 1);
    // Only the beginning is compared, since the reason after it can differ between systems.
    QVERIFY(m_radio.boxes.errors().first().startsWith(QStringLiteral("Stanice nisu izvezene: ")));
}

QTEST_MAIN(TestOwnStationsWindow)
#include "tst_ownstations_window.moc"
