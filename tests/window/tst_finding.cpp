// The real window as a listener finds a station and comes back to it: the search line over
// every section (Ctrl+F or a letter typed into the list) with case and diacritics folded;
// Escape back to the view before, and to all stations; favourites (Ctrl+D and the list's menu)
// kept across a restart and shown when the search opens empty, with the stations played last;
// the last station selected at start and played by the desktop's Play, or by itself when the
// listener chose so; Next and Previous over the media controls (a private D-Bus session bus); a
// favourite whose caption changed or that left the list; a broken state file. The stations
// stream from a real Icecast server on 127.0.0.1.

#include "radiowindow.h"
#include "sessionbus.h"
#include "streamserver.h"

#include "desktop/mpris.h"
#include "playback/mediaengine.h"
#include "session/listenerstate.h"
#include "widgets/menuitemaccessible.h"
#include "widgets/searchline.h"
#include "widgets/stationlist.h"
#include "window/globals.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QTableWidget>
#include <QtTest>

namespace {

const QString Service = QString::fromLatin1(Mpris::ServiceName);
const QString Path = QString::fromLatin1(Mpris::ObjectPath);
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString Playing = QStringLiteral("Status: Slusate %1 sa brzinom od 64 Kbit/s..");
const QString Heading = QStringLiteral("\u00a4 ");

QString accessibleDescription(StationList* list, int row) {
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    if (!view || !view->tableInterface())
        return QStringLiteral("<none>");
    QAccessibleInterface* cell = view->tableInterface()->cellAt(row, 0);
    return cell ? cell->text(QAccessible::Description) : QStringLiteral("<no cell>");
}

} // namespace

class TestFinding : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void searchFindsRowsOfEverySection_data();
    void searchFindsRowsOfEverySection();
    void upDownAndEnterInTheMatches();
    void escapeBringsBackTheViewBefore();
    void allStationsAgain();
    void favouritesAndRecentSurviveARestart();
    void lastStationAtStart();
    void nextAndPreviousOverTheMediaControls();
    void renamedAndGoneFavourites();
    void brokenStateFileMeansNoFavourites();

private:
    QString busctl(const QStringList& arguments) { return m_bus.busctl(arguments); }
    QByteArray list(const QByteArray& bihDelta = "Radio Delta", bool withBudva = true) const;
    TRadio& newWindow();
    QStringList captions() const;
    SearchLine* searchLine() const { return control<SearchLine>(*m_radio, "Trazi"); }
    QAction* action(const char* name) const { return control<QAction>(*m_radio, name); }
    void select(const QString& caption);
    void play(const QString& caption);

    SessionBus m_bus;
    StreamServer m_icecast;
    RadioFixture m_radio;
    QStringList m_startRows;
};

void TestFinding::initTestCase() {
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("b.mp3:mp3:64")}),
             qPrintable(m_icecast.error()));
}

void TestFinding::cleanupTestCase() {
    m_radio.reset();
    m_icecast.stop();
    m_bus.stop();
}

QByteArray TestFinding::list(const QByteArray& bihDelta, bool withBudva) const {
    const QByteArray ice = m_icecast.base().toUtf8();
    // UTF-8 with its signature; each station a link of its own (Icecast leaves the query).
    QByteArray text = "\xEF\xBB\xBF[INFO]\r\nVerzija=v1.1\r\n"
                      "[LINKS]\r\nPocetna=https://www.lumra-radio.example/\r\n"
                      "[Lumra]\r\n\xC2\xA4 Lumra Radio=\r\nLumra Jedan=" +
                      ice + "a.mp3?lumra|MP3 64\r\n" + "[BiH]\r\n\xC2\xA4 Gradovi=\r\n" +
                      "Radio \xC4\x86uprija=" + ice + "a.mp3?cuprija\r\n" + bihDelta + "=" + ice +
                      "b.mp3?delta|Delta\r\n" + "[CG]\r\n";
    if (withBudva)
        text += "Radio Budva=" + ice + "a.mp3?budva|Delta zvuk\r\n";
    text += "[SRB]\r\nRadio \xC4\x8C"
            "a\xC4\x8D"
            "ak=" +
            ice + "b.mp3?cacak\r\n";
    return text;
}

void TestFinding::init() {
    m_radio.reset();
    QFile::remove(ListenerState::stateFilePath());
    m_radio.list.write(list());
    newWindow();
    m_startRows = listRows(*m_radio);
}

TRadio& TestFinding::newWindow() {
    TRadio& radio = m_radio.show(true);
    return radio;
}

QStringList TestFinding::captions() const {
    QStringList out;
    const StationList* lista = stationList(*m_radio);
    for (int i = 0; i < lista->rowCount(); ++i)
        out << lista->captionAt(i);
    return out;
}

void TestFinding::select(const QString& caption) {
    const int row = stationList(*m_radio)->findRow(caption);
    QVERIFY2(row >= 0, qPrintable(caption));
    stationList(*m_radio)->selectRow(row);
}

void TestFinding::play(const QString& caption) {
    select(caption);
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg(caption), 15000);
}

void TestFinding::searchFindsRowsOfEverySection_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    const QString gradovi = Heading + QStringLiteral("Gradovi");
    QTest::newRow("delta: inside a caption and in a comment, two sections")
        << "delta" << QStringList{gradovi, "Radio Delta", "Radio Budva"};
    QTest::newRow("cup finds Ćuprija")
        << "cup" << QStringList{gradovi, QStringLiteral("Radio Ćuprija")};
    QTest::newRow("CACAK finds Čačak") << "CACAK" << QStringList{QStringLiteral("Radio Čačak")};
    QTest::newRow("a comment under a heading")
        << "mp3 64" << QStringList{Heading + QStringLiteral("Lumra Radio"), "Lumra Jedan"};
    // No match: one row that says so, which nothing plays.
    QTest::newRow("nothing") << "xyz" << QStringList{QStringLiteral("Nema stanica za „xyz“")};
}

void TestFinding::searchFindsRowsOfEverySection() {
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    const QString status = statusLabel(*m_radio)->text();
    stationList(*m_radio)->setFocus();
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    SearchLine* line = searchLine();
    QVERIFY(line && line->isVisible());
    QCOMPARE(m_radio->focusWidget(), line);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(line);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Trazi"));
    // Over the top of the list, which starts below it.
    QCOMPARE(line->geometry().top(), 63);
    QCOMPARE(stationList(*m_radio)->geometry().top(), line->geometry().bottom() + 1);
    QTest::keyClicks(line, typed);
    QCOMPARE(a->text(QAccessible::Value), typed);
    QCOMPARE(captions(), shown);
    // The first match is selected; nothing plays, the status line is as it was.
    const bool none = typed == QStringLiteral("xyz");
    // The search line tells a screen reader when nothing matches.
    if (none)
        QCOMPARE(a->text(QAccessible::Description), shown.first());
    else
        QVERIFY(!a->text(QAccessible::Description).startsWith(QStringLiteral("Nema")));
    if (none) {
        QCOMPARE(stationList(*m_radio)->selectedRow(), -1);
        stationList(*m_radio)->selectRow(0);
        QTest::keyClick(line, Qt::Key_Return);
        QTest::qWait(50); // negative check: Return with nothing found plays nothing
        QVERIFY(stationList(*m_radio)->iconAt(0).isNull());
    } else
        QCOMPARE(stationList(*m_radio)->captionAt(stationList(*m_radio)->selectedRow()),
                 shown.at(shown.first().startsWith(Heading) ? 1 : 0));
    QCOMPARE(statusLabel(*m_radio)->text(), status);
    QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsUndefined));
    QTest::keyClick(line, Qt::Key_Escape);
    QVERIFY(!line->isVisible());
    QCOMPARE(stationList(*m_radio)->geometry().top(), 63);
    QCOMPARE(listRows(*m_radio), m_startRows);
}

void TestFinding::upDownAndEnterInTheMatches() {
    // A letter typed into the list opens the search with it.
    stationList(*m_radio)->setFocus();
    QTest::keyClick(stationList(*m_radio), 'r');
    QCOMPARE(searchLine()->text(), QStringLiteral("r"));
    QTest::keyClicks(searchLine(), "adio");
    // A heading that matches by itself, then the stations of three sections.
    QCOMPARE(captions(), (QStringList{Heading + "Lumra Radio", Heading + "Gradovi",
                                      QStringLiteral("Radio Ćuprija"), "Radio Delta", "Radio Budva",
                                      QStringLiteral("Radio Čačak")}));
    QCOMPARE(stationList(*m_radio)->selectedRow(), 2);
    QTest::keyClick(searchLine(), Qt::Key_Up); // headings are passed over: it stays
    QCOMPARE(stationList(*m_radio)->selectedRow(), 2);
    QTest::keyClick(searchLine(), Qt::Key_Down);
    QTest::keyClick(searchLine(), Qt::Key_Down);
    QCOMPARE(stationList(*m_radio)->selectedRow(), 4);
    QTest::keyClick(searchLine(), Qt::Key_Up);
    // + and - are letters here, not the volume.
    QTest::keyClick(searchLine(), Qt::Key_Plus);
    QCOMPARE(searchLine()->text(), QStringLiteral("radio+"));
    QCOMPARE(m_radio->session().volumePercent(), 50);
    QTest::keyClick(searchLine(), Qt::Key_Backspace);
    QCOMPARE(stationList(*m_radio)->selectedRow(), 2); // the search again: the first match
    QTest::keyClick(searchLine(), Qt::Key_Down);
    QTest::keyClick(searchLine(), Qt::Key_Return);
    QCOMPARE(CurrentStation(), QStringLiteral("Radio Delta"));
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg("Radio Delta"), 15000);
    // The playing row is marked in the matches too; the search stays open.
    QVERIFY(stationList(*m_radio)->isMarkedPlaying(3));
    QVERIFY(searchLine()->isVisible());
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
}

void TestFinding::escapeBringsBackTheViewBefore() {
    QTest::mouseClick(categoryButton(*m_radio, "CG"), Qt::LeftButton);
    const QStringList cg = listRows(*m_radio);
    select(QStringLiteral("Radio Budva"));
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(searchLine(), "cacak");
    QCOMPARE(captions(), QStringList{QStringLiteral("Radio Čačak")});
    QTest::keyClick(searchLine(), Qt::Key_Escape);
    QCOMPARE(listRows(*m_radio), cg);
    QCOMPARE(pressedCategories(*m_radio), QStringList{"CG"});
    QCOMPARE(stationList(*m_radio)->captionAt(stationList(*m_radio)->selectedRow()),
             QStringLiteral("Radio Budva"));
    QCOMPARE(m_radio->focusWidget(), stationList(*m_radio));
    // Escape in the list with the search open closes it as well.
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(searchLine(), "delta");
    QTest::keyClick(stationList(*m_radio), Qt::Key_Escape);
    QVERIFY(!searchLine()->isVisible());
    QCOMPARE(listRows(*m_radio), cg);
}

void TestFinding::allStationsAgain() {
    const QString status = statusLabel(*m_radio)->text();
    QTest::mouseClick(categoryButton(*m_radio, "SRB"), Qt::LeftButton);
    QVERIFY(listRows(*m_radio) != m_startRows);
    // Escape in the list, with no search open: the start's view.
    QTest::keyClick(stationList(*m_radio), Qt::Key_Escape);
    QCOMPARE(listRows(*m_radio), m_startRows);
    QCOMPARE(pressedCategories(*m_radio), QStringList());
    QCOMPARE(statusLabel(*m_radio)->text(), status);
    // The pressed button rebuilds its view as ever.
    QTest::mouseClick(categoryButton(*m_radio, "SRB"), Qt::LeftButton);
    const QStringList srb = listRows(*m_radio);
    QTest::mouseClick(categoryButton(*m_radio, "SRB"), Qt::LeftButton);
    QCOMPARE(listRows(*m_radio), srb);
    QCOMPARE(pressedCategories(*m_radio), QStringList{"SRB"});
    // The list's menu, on a station row.
    QMenu* menu =
        openListMenu(*m_radio, stationList(*m_radio)->findRow(QStringLiteral("Radio Čačak")));
    QVERIFY(menu->isVisible());
    QCOMPARE(stationList(*m_radio)->captionAt(stationList(*m_radio)->selectedRow()),
             QStringLiteral("Radio Čačak"));
    QStringList texts;
    for (QAction* item : menu->actions())
        if (item->isVisible() && !item->isSeparator())
            texts << item->text();
    // The finding entries and the own stations' first; recording and the song entries follow.
    QCOMPARE(texts, (QStringList{"Sve stanice", "Dodaj u omiljene", "Dodaj u moje stanice",
                                 "Dodaj stanicu…", "Izvezi stanice…", "Uvezi stanice…",
                                 "Pokreni zadnju stanicu pri startu", "Snimaj", "Pjesme",
                                 "Obavijesti o pjesmi", "Ne uspavljuj racunar dok svira",
                                 "Iskljuci za", "Javi kad svira…", "Precice tastature"}));
    // Each entry with a key shows it.
    const auto keyOf = [menu](const QString& text) {
        for (QAction* item : menu->actions())
            if (item->text() == text)
                return item->shortcut().toString();
        return QStringLiteral("(none)");
    };
    QCOMPARE(keyOf(QStringLiteral("Sve stanice")), QStringLiteral("Esc"));
    QCOMPARE(keyOf(QStringLiteral("Dodaj u omiljene")), QStringLiteral("Ctrl+D"));
    QCOMPARE(keyOf(QStringLiteral("Snimaj")), QStringLiteral("Ctrl+R"));
    QCOMPARE(keyOf(QStringLiteral("Pjesme")), QStringLiteral("Ctrl+H"));
    QCOMPARE(keyOf(QStringLiteral("Precice tastature")), QStringLiteral("F1"));
    // A screen reader hears an entry as the menu moves onto it (an open menu is not in the
    // tree): the menu's focus event names the entry by its index, and the reader reads the
    // entry it resolves to: its text, and its key in the description.
    QStringList heard;
    for (qsizetype i = 0; i < menu->actions().size(); ++i) {
        QAccessibleEvent focus(menu, QAccessible::Focus);
        focus.setChild(int(i));
        QAccessibleInterface* item = focus.accessibleInterface();
        QVERIFY(item);
        QCOMPARE(item->object(), menu->actions().at(i));
        if (!menu->actions().at(i)->isSeparator() && menu->actions().at(i)->isVisible())
            heard << item->text(QAccessible::Name) + u'|' + item->text(QAccessible::Description);
    }
    QVERIFY2(heard.contains(QStringLiteral("Pjesme|Ctrl+H")), qPrintable(heard.join(u',')));
    QVERIFY(heard.contains(QStringLiteral("Dodaj u omiljene|Ctrl+D")));
    QVERIFY(heard.contains(QStringLiteral("Obavijesti o pjesmi|")));
    QCOMPARE(MenuItemAccessible::spokenText(QStringLiteral("Rock && Roll &Radio")),
             QStringLiteral("Rock & Roll Radio"));
    QVERIFY(!action("ResumeAtStart")->isChecked());
    menu->close();
    // F1 shows the keys in a small window, a row each.
    QTest::keyClick(stationList(*m_radio), Qt::Key_F1);
    auto* keys = m_radio->findChild<QDialog*>(QStringLiteral("keysWindow"));
    QVERIFY(keys);
    QTRY_VERIFY(keys->isVisible());
    auto* table = keys->findChild<QTableWidget*>(QStringLiteral("keysTable"));
    QVERIFY(table);
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows << table->item(row, 0)->text() + u' ' + table->item(row, 1)->text();
    QVERIFY2(rows.contains(QStringLiteral("Ctrl+Q Zatvara program")), qPrintable(rows.join(u'|')));
    QVERIFY(rows.contains(QStringLiteral("Ctrl+D Dodaj u omiljene / Ukloni iz omiljenih")));
    keys->close();
    action("keysAction")->trigger();
    QTRY_VERIFY(keys->isVisible());
    keys->close();
    action("SveStanice")->trigger();
    QCOMPARE(listRows(*m_radio), m_startRows);
    QCOMPARE(pressedCategories(*m_radio), QStringList());
    // A heading has no favourite entry.
    QVERIFY(openListMenu(*m_radio, 1)->isVisible());
    QVERIFY(!action("Omiljena")->isVisible());
    menu->close();
}

void TestFinding::favouritesAndRecentSurviveARestart() {
    // Nothing remembered yet: the empty search shows the two headings only.
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(captions(), (QStringList{Heading + "Omiljene", Heading + "Nedavno"}));
    QTest::keyClick(searchLine(), Qt::Key_Escape);

    select(QStringLiteral("Radio Delta"));
    QTest::keyClick(stationList(*m_radio), Qt::Key_D, Qt::ControlModifier);
    const int delta = stationList(*m_radio)->findRow(QStringLiteral("Radio Delta"));
    QVERIFY(stationList(*m_radio)->isMarkedFavourite(delta));
    QCOMPARE(accessibleDescription(stationList(*m_radio), delta), QStringLiteral("omiljena"));
    // A second one through the list's menu.
    select(QStringLiteral("Radio Čačak"));
    action("Omiljena")->trigger();
    play(QStringLiteral("Radio Ćuprija"));
    play(QStringLiteral("Lumra Jedan"));
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);

    newWindow();
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(searchLine()->text(), QString());
    QCOMPARE(captions(),
             (QStringList{Heading + "Omiljene", "Radio Delta", QStringLiteral("Radio Čačak"),
                          Heading + "Nedavno", "Lumra Jedan", QStringLiteral("Radio Ćuprija")}));
    QVERIFY(stationList(*m_radio)->isMarkedFavourite(1));
    QVERIFY(!stationList(*m_radio)->isMarkedFavourite(4));
    // Each row plays: the first one is selected.
    QCOMPARE(stationList(*m_radio)->selectedRow(), 1);
    QTest::keyClick(searchLine(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg("Radio Delta"), 15000);
    // Taken out again from the menu, which names it so.
    QMenu* menu = openListMenu(*m_radio, 2);
    QVERIFY(menu->isVisible());
    QCOMPARE(action("Omiljena")->text(), QStringLiteral("Ukloni iz omiljenih"));
    menu->close();
    action("Omiljena")->trigger();
    QCOMPARE(ListenerState::load().favourites.size(), 1);
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
}

void TestFinding::lastStationAtStart() {
    play(QStringLiteral("Radio Budva"));
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
    newWindow();
    // Selected and in view; nothing plays by itself.
    const int row = stationList(*m_radio)->selectedRow();
    QCOMPARE(stationList(*m_radio)->captionAt(row), QStringLiteral("Radio Budva"));
    QVERIFY(
        stationList(*m_radio)->viewport()->rect().intersects(stationList(*m_radio)->rowRect(row)));
    QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsUndefined));
    QCOMPARE(statusLabel(*m_radio)->text(), QStringLiteral("Status: Lista uspjesno ucitana.."));
    // The desktop's Play plays it.
    QCOMPARE(busctl({"call", Service, Path, Player, "Play"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg("Radio Budva"), 15000);
    // Also with the selection gone: the station played last.
    newWindow();
    stationList(*m_radio)->clearSelection();
    QCOMPARE(busctl({"call", Service, Path, Player, "Play"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg("Radio Budva"), 15000);

    // Played at start when the listener chose so.
    QVERIFY(!action("ResumeAtStart")->isChecked());
    action("ResumeAtStart")->trigger();
    QCOMPARE(ListenerState::load().resumeAtStart, true);
    newWindow();
    QCOMPARE(CurrentStation(), QStringLiteral("Radio Budva"));
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg("Radio Budva"), 15000);
    QVERIFY(m_radio.boxes.boxes.isEmpty());
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
}

void TestFinding::nextAndPreviousOverTheMediaControls() {
    const auto canStep = [this] {
        return busctl({"get-property", Service, Path, Player, "CanGoNext"}) + u' ' +
               busctl({"get-property", Service, Path, Player, "CanGoPrevious"});
    };
    QCOMPARE(canStep(), QStringLiteral("b true b true"));
    // Nothing chosen: Next plays the first station of the view (past the link and heading).
    QCOMPARE(busctl({"call", Service, Path, Player, "Next"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStation(), QStringLiteral("Lumra Jedan"), 5000);
    QCOMPARE(busctl({"call", Service, Path, Player, "Next"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStation(), QStringLiteral("Radio Ćuprija"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(),
                              Playing.arg(QStringLiteral("Radio Ćuprija")), 15000);
    // Previous wraps from the first station to the last.
    QCOMPARE(busctl({"call", Service, Path, Player, "Previous"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStation(), QStringLiteral("Lumra Jedan"), 5000);
    QCOMPARE(busctl({"call", Service, Path, Player, "Previous"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStation(), QStringLiteral("Radio Čačak"), 5000);
    QCOMPARE(stationList(*m_radio)->captionAt(stationList(*m_radio)->selectedRow()),
             QStringLiteral("Radio Čačak"));
    QCOMPARE(busctl({"call", Service, Path, Player, "Next"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStation(), QStringLiteral("Lumra Jedan"), 5000);
    // The station on air counts, not a row merely selected: Radio Čačak on air, Radio Ćuprija
    // selected, Next goes on from Radio Čačak (wrapping), Previous back from Lumra Jedan.
    play(QStringLiteral("Radio Čačak"));
    select(QStringLiteral("Radio Ćuprija"));
    QCOMPARE(busctl({"call", Service, Path, Player, "Next"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStation(), QStringLiteral("Lumra Jedan"), 5000);
    select(QStringLiteral("Radio Delta"));
    QCOMPARE(busctl({"call", Service, Path, Player, "Previous"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStation(), QStringLiteral("Radio Čačak"), 5000);
    // Nothing on air: the selection.
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE(m_radio->session().playState(), ListeningSession::PlayState::Stopped);
    select(QStringLiteral("Radio Ćuprija"));
    QCOMPARE(busctl({"call", Service, Path, Player, "Next"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStation(), QStringLiteral("Radio Delta"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(),
                              Playing.arg(QStringLiteral("Radio Delta")), 15000);
    select(QStringLiteral("Radio Čačak"));
    QCOMPARE(busctl({"call", Service, Path, Player, "Next"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStation(), QStringLiteral("Radio Budva"), 5000);
    // The view on screen counts: in the search for Čačak, with Čačak on air, there is nowhere
    // else to go.
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(searchLine(), "cacak");
    QCOMPARE(canStep(), QStringLiteral("b true b true"));
    QTest::keyClick(searchLine(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(canStep(), QStringLiteral("b false b false"), 5000);
    QTest::keyClick(searchLine(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(canStep(), QStringLiteral("b true b true"), 5000);
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
}

void TestFinding::renamedAndGoneFavourites() {
    select(QStringLiteral("Radio Delta"));
    QTest::keyClick(stationList(*m_radio), Qt::Key_D, Qt::ControlModifier);
    select(QStringLiteral("Radio Budva"));
    QTest::keyClick(stationList(*m_radio), Qt::Key_D, Qt::ControlModifier);
    // A new list: Radio Delta renamed on its link, Radio Budva gone.
    m_radio.reset();
    m_radio.list.write(list("Delta FM", false));
    newWindow();
    const int renamed = stationList(*m_radio)->findRow(QStringLiteral("Delta FM"));
    QVERIFY(renamed >= 0);
    QVERIFY(stationList(*m_radio)->isMarkedFavourite(renamed));
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(captions(),
             (QStringList{Heading + "Omiljene", "Delta FM", "Radio Budva", Heading + "Nedavno"}));
    QCOMPARE(accessibleDescription(stationList(*m_radio), 1), QStringLiteral("omiljena"));
    QCOMPARE(accessibleDescription(stationList(*m_radio), 2),
             QStringLiteral("omiljena, nema je vise na listi"));
    // The file follows the list, the gone one kept.
    QTest::keyClick(searchLine(), Qt::Key_Escape);
    m_radio->session().saveState();
    const ListenerState state = ListenerState::load();
    QCOMPARE(state.favourites.size(), 2);
    QCOMPARE(state.favourites.first().caption, QStringLiteral("Delta FM"));
    QCOMPARE(state.favourites.last().caption, QStringLiteral("Radio Budva"));
}

void TestFinding::brokenStateFileMeansNoFavourites() {
    m_radio.reset();
    QFile state(ListenerState::stateFilePath());
    QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
    static const char garbage[] =
        "[Favourites]\nStation=\xff\xfe%zz\x01\n[Recent]\nStation=%\n\0\0";
    state.write(garbage, sizeof garbage - 1);
    state.close();
    newWindow();
    QCOMPARE(listRows(*m_radio), m_startRows);
    QCOMPARE(stationList(*m_radio)->selectedRow(), -1);
    QTest::keyClick(stationList(*m_radio), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(captions(), (QStringList{Heading + "Omiljene", Heading + "Nedavno"}));
    QCOMPARE(m_radio->session().volumePercent(), 50);
    QVERIFY(m_radio.boxes.boxes.isEmpty());
}

QTEST_MAIN(TestFinding)
#include "tst_finding.moc"
