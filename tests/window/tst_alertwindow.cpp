// "Javi kad svira" on the real window: the texts from the state file, an alert from the list
// server's station states (stanje.json, served by tests/support/listserver.py) through a test
// notification service on a private session bus, whose "Slusaj" chooses the station; with
// notifications off the row gets a bell in its tooltip and its accessible description; the
// entries of the station list's menu and of a song history line open the small window, which
// adds and removes texts and keeps them in the state file.

#include "desktopservices.h"
#include "radiowindow.h"
#include "serverprocess.h"
#include "sessionbus.h"

#include "desktop/songalerts.h"
#include "directory/stationstatefeed.h"
#include "session/listenerstate.h"
#include "session/songhistory.h"
#include "window/songalertswindow.h"
#include "window/songhistorywindow.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>

namespace {

// These bytes serve as the stations' identity: the same link stands in the list, as the key in the
// station states and in the assertions, so a state belongs to a row by its link and not by its
// caption.
const QByteArray kX = "http://127.0.0.1:1/x.mp3";
const QByteArray kY = "http://127.0.0.1:1/y.mp3";
const QByteArray kList =
    "[INFO]\r\nVerzija=v1.1\r\n[BiH]\r\nRadio X=" + kX + "\r\nRadio Y=" + kY + "\r\n";

// One song for each station of kList, so that a text can match one and leave the other silent. The
// second title holds ž as two UTF-8 bytes; the escape \xbe ends only because the next letter, m,
// is no hex digit.
QByteArray stateDocument() {
    return "{\"format\": 1, \"checked\": \"@NOW@\", \"stations\": {\"" + kX +
           "\": {\"verdict\": \"ok\", \"song\": \"Dino Merlin - Jorgovani\", \"checked\": "
           "\"@NOW@\"}, \"" +
           kY +
           "\": {\"verdict\": \"ok\", \"song\": \"Hari Mata Hari - Ru\xc5\xbemarin\", "
           "\"checked\": \"@NOW@\"}}}";
}

// Lets Qt parse the tip as HTML and give back its text, so the comparison doesn't depend on the
// markup around the song.
QString plainToolTip(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace

class TestAlertWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void alertPlaysTheStation();
    void withoutNotificationsTheRowHasABell();
    void menusOpenTheWindow();

private:
    // The window over kList with the state file holding notifications and texts; waits for
    // the first state fetch.
    bool start(RadioFixture& fixture, bool notifications, const QStringList& texts);
    // The row whose link equals the given bytes, or -1 when the list has none.
    int rowOf(const TRadio& radio, const QByteArray& link) const;

    // Members are destroyed in reverse order: the server goes before the directory it was started
    // on, and the notification service before the bus it is connected to.
    SessionBus m_bus;
    NotificationService m_service;
    QTemporaryDir m_root;
    ServerProcess m_server;
};

// Runs once for all the tests. The bus has to be up before the service can take its address, and
// the state file is closed, and so flushed, before the server starts on its directory.
void TestAlertWindow::initTestCase() {
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY(m_service.start(m_bus.address()));
    QVERIFY(m_root.isValid());
    QFile file(m_root.filePath(QStringLiteral("stanje.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(stateDocument());
    file.close();
    QVERIFY2(m_server.start(m_root.path(), {QStringLiteral("--mode"), QStringLiteral("state")}),
             qPrintable(m_server.error()));
}

// Runs before each test: the service is shared, so calls left from an earlier test would spoil the
// counts of 1 and 0 checked below.
void TestAlertWindow::init() {
    m_service.calls.clear();
}

// The list, the state file and the server's address must all be in place before show(), which
// brings up the window that uses them. The result is a bool because a QVERIFY in here would leave
// only this helper, not the test; a failed save, no feed or 30 seconds without a result give
// false.
bool TestAlertWindow::start(RadioFixture& fixture, bool notifications, const QStringList& texts) {
    fixture.list.write(kList);
    ListenerState state;
    state.notifications = notifications;
    state.songAlerts = texts;
    if (!state.save())
        return false;
    qputenv("LUMRA_LIST_SERVER", m_server.url().toUtf8());
    fixture.show();
    auto* feed = fixture.app().findChild<StationStateFeed*>();
    return feed && QTest::qWaitFor([feed] { return feed->lastResult().has_value(); }, 30000);
}

int TestAlertWindow::rowOf(const TRadio& radio, const QByteArray& link) const {
    const StationList* list = stationList(radio);
    for (int i = 0; i < list->rowCount(); ++i)
        if (list->linkAt(i) == QString::fromUtf8(link))
            return i;
    return -1;
}

void TestAlertWindow::alertPlaysTheStation() {
    RadioFixture fixture;
    // Typed in other letter case than the song "Dino Merlin - Jorgovani", which it must still
    // match; the next line checks that the text itself is kept as typed.
    QVERIFY(start(fixture, true, {QStringLiteral("DINO merlin")}));
    QCOMPARE(fixture.app().songAlerts().texts(), QStringList{QStringLiteral("DINO merlin")});
    QTRY_COMPARE(m_service.calls.size(), 1);
    const NotifyCall call = m_service.calls.first();
    QCOMPARE(call.summary, QStringLiteral("„Dino Merlin – Jorgovani“ svira na Radio X"));
    QVERIFY(call.actions.contains(QStringLiteral("Slusaj")));
    // The action is invoked by its key, "slusaj", while the check above looks for its label,
    // "Slusaj". The choice comes back over the bus, hence the waiting comparison after it.
    QVERIFY(m_service.invokeAction(call.id, QStringLiteral("slusaj")));
    QTRY_COMPARE(fixture->session().currentStation(), QStringLiteral("Radio X"));
    QCOMPARE(fixture->session().currentLink(), QString::fromUtf8(kX));
    // No bell where a notification told it.
    QVERIFY(fixture.app().songAlerts().markedLinks().isEmpty());
}

void TestAlertWindow::withoutNotificationsTheRowHasABell() {
    RadioFixture fixture;
    QVERIFY(start(fixture, false, {QStringLiteral("ruzmarin")}));
    const TRadio& radio = *fixture;
    // "ruzmarin" has to find "Ružmarin", so both case and diacritics are folded. Waiting for the
    // mark first also gives the count of zero notifications below its meaning: by then the alert
    // has been handled.
    QTRY_COMPARE(fixture.app().songAlerts().markedLinks(), QSet<QString>{QString::fromUtf8(kY)});
    QCOMPARE(m_service.calls.size(), 0);
    const int y = rowOf(radio, kY);
    QVERIFY(y >= 0);
    StationList* list = stationList(radio);
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    QVERIFY(view && view->tableInterface());
    const QString description =
        view->tableInterface()->cellAt(y, 0)->text(QAccessible::Description);
    QVERIFY2(description.startsWith(QStringLiteral("\U0001F514 svira pjesma koju cekate")),
             qPrintable(description));
    // The help event goes to the viewport, where item views handle tooltips, so the position is in
    // viewport coordinates.
    const QPoint at = list->rowRect(y).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(plainToolTip(QToolTip::text()),
             QStringLiteral("\U0001F514 Hari Mata Hari - Ružmarin"));
    QToolTip::hideText();
    // The other row has none.
    const QString other =
        view->tableInterface()->cellAt(rowOf(radio, kX), 0)->text(QAccessible::Description);
    // 0xD83D is the first UTF-16 half of the bell U+1F514 (0xD83D 0xDD14), so its absence means no
    // bell.
    QVERIFY2(!other.contains(QChar(0xD83D)), qPrintable(other));
}

void TestAlertWindow::menusOpenTheWindow() {
    RadioFixture fixture;
    QVERIFY(start(fixture, false, {}));
    TRadio& radio = *fixture;
    // The station list's menu: an empty field.
    emit stationList(radio)->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
    QAction* entry = menu->findChild<QAction*>(QStringLiteral("alertAction"));
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("Javi kad svira…"));
    // Closed before the entry is triggered, so that the later wait for an active popup can't find
    // this menu again. The entry is used after the close, so closing must not delete the menu.
    menu->close();
    entry->trigger();
    auto* window = radio.findChild<SongAlertsWindow*>();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->field()->text(), QString());
    // The outer spaces must be trimmed, while the angle brackets stay as plain characters and are
    // not taken for markup.
    window->field()->setText(QStringLiteral("  <b>Đurđa</b> "));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("add")), Qt::LeftButton);
    QCOMPARE(window->list()->count(), 1);
    QCOMPARE(window->list()->item(0)->text(), QStringLiteral("<b>Đurđa</b>"));
    QCOMPARE(ListenerState::load().songAlerts, QStringList{QStringLiteral("<b>Đurđa</b>")});

    // A song history line proposes its artist.
    radio.session().history().add(QStringLiteral("Radio X"),
                                  QStringLiteral("Dino Merlin - Jorgovani"));
    SongHistoryWindow* history = radio.showSongHistory();
    QTRY_COMPARE(history->list()->count(), 1);
    QListWidget* lines = history->list();
    emit lines->customContextMenuRequested(lines->visualItemRect(lines->item(0)).center());
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
    entry = menu->findChild<QAction*>(QStringLiteral("alertAction"));
    QVERIFY(entry);
    menu->close();
    entry->trigger();
    // The field gets the part of the line before " - ": "Dino Merlin - Jorgovani" gives "Dino
    // Merlin". It is the same window as before, still holding its first text, so Return makes two.
    QTRY_COMPARE(window->field()->text(), QStringLiteral("Dino Merlin"));
    QTest::keyClick(window->field(), Qt::Key_Return);
    QCOMPARE(window->list()->count(), 2);

    // "Ukloni" takes the chosen one out, in the file too.
    window->list()->setCurrentRow(0);
    // Row 0 is the text added first, so "Dino Merlin" is the one left in the list and in the file.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("remove")), Qt::LeftButton);
    QCOMPARE(window->list()->count(), 1);
    QCOMPARE(ListenerState::load().songAlerts, QStringList{QStringLiteral("Dino Merlin")});
}

QTEST_MAIN(TestAlertWindow)
#include "tst_alertwindow.moc"
