// Following what plays, on the real window against a real Icecast on 127.0.0.1: the song in
// the caption and on the media controls (titles in Windows-1250 and in UTF-8), back on Stop
// and for a station that names none; the song history's window (Ctrl+H, newest first, Ctrl+C,
// Escape) and the history after a restart; the station list's context menu switching the
// notifications and the sleep timer, whose time left is in the status line's tooltip.

#include "desktop/mpris.h"
#include "radiowindow.h"
#include "session/listenerstate.h"
#include "session/sleeptimer.h"
#include "session/songhistory.h"
#include "sessionbus.h"
#include "streamserver.h"
#include "window/songhistorywindow.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTextDocument>

namespace {
QString plainToolTip(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

const QString Caption = QStringLiteral("Lumra Radio v1.1");
const QString Dash = QStringLiteral(" \u2013 ");
} // namespace

class TestFollowWhatPlays : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void nothingPlayingLooksAsBefore();
    void songInCaptionAndMediaControls_data();
    void songInCaptionAndMediaControls();
    void stationWithoutATitle();
    void songHistoryWindow();
    void songHistoryAfterARestart();
    void contextMenuSwitchesNotificationsAndSleepTimer();
    void stateThatCannotBeSavedIsShownOnce();
    void bottomBarSaysWhatGoesOn();

private:
    void play(const QString& caption);
    void stop();
    Mpris* mpris() const { return &appOf(*m_radio).mediaControls(); }
    QString mprisTitle() const {
        return mpris()->metadata().value(QStringLiteral("xesam:title")).toString();
    }

    SessionBus m_bus;
    StreamServer m_icecast;
    RadioFixture m_radio;
    QStringList m_heard; // songs played so far, oldest first
};

void TestFollowWhatPlays::initTestCase() {
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64"),
                              QStringLiteral("t1250.mp3:mp3:64:windows-1250"),
                              QStringLiteral("t8.mp3:mp3:64:UTF-8")}),
             qPrintable(m_icecast.error()));
    const QByteArray ice = m_icecast.base().toLatin1();
    m_radio.list.write("[INFO]\r\nVerzija=v1.1\r\n[BiH]\r\nRadio 1=" + ice +
                       "a.mp3\r\n"
                       "Icecast 1250=" +
                       ice +
                       "t1250.mp3\r\n"
                       "Icecast UTF-8=" +
                       ice + "t8.mp3\r\n");
    m_radio.show(true);
}

void TestFollowWhatPlays::cleanupTestCase() {
    m_radio.reset();
    m_icecast.stop();
    m_bus.stop();
}

void TestFollowWhatPlays::play(const QString& caption) {
    StationList* list = stationList(*m_radio);
    const int row = list->findRow(caption);
    QVERIFY2(row >= 0, qPrintable(caption));
    list->selectRow(row);
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        statusLabel(*m_radio)->text().startsWith(QStringLiteral("Status: Slusate ") + caption),
        20000);
}

void TestFollowWhatPlays::stop() {
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->session().playState(), ListeningSession::PlayState::Stopped,
                              5000);
}

void TestFollowWhatPlays::nothingPlayingLooksAsBefore() {
    QCOMPARE(m_radio->windowTitle(), Caption);
    QCOMPARE(statusLabel(*m_radio)->toolTip(), QString());
    // No desktop here (offscreen): no tray either.
    QVERIFY(!m_radio.app().tray());
    QVERIFY(!m_radio->findChild<SongHistoryWindow*>());
}

void TestFollowWhatPlays::songInCaptionAndMediaControls_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QString>("title");
    QTest::newRow("Windows-1250 title")
        << QStringLiteral("Icecast 1250") << QStringLiteral("t1250.mp3")
        << QStringLiteral("Zdravko Čolić - Šljivo");
    QTest::newRow("UTF-8 title") << QStringLiteral("Icecast UTF-8") << QStringLiteral("t8.mp3")
                                 << QStringLiteral("Đorđe Balašević - Računajte na nas");
    // Shown as written everywhere: a tooltip that read it as markup made the GUI thread open
    // the file the stream named.
    QTest::newRow("markup and & in a title")
        << QStringLiteral("Icecast UTF-8") << QStringLiteral("t8.mp3")
        << QStringLiteral("<img src=\"/dev/zero\"> Rock & Roll - <b>Pjesma</b> &amp;");
}

void TestFollowWhatPlays::songInCaptionAndMediaControls() {
    QFETCH(QString, station);
    QFETCH(QString, mount);
    QFETCH(QString, title);
    QVERIFY2(m_icecast.setTitle(mount, title), qPrintable(m_icecast.error()));
    play(station);
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->windowTitle(), Caption + Dash + title, 15000);
    m_heard << title;
    QVERIFY(mpris()->isRegistered());
    const QVariantMap metadata = mpris()->metadata();
    QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), title);
    QCOMPARE(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{station});
    QCOMPARE(metadata.value(QStringLiteral("xesam:url")).toString(), m_icecast.url(mount));
    // The song is in the status line's tooltip as before, and its accessible description.
    QVERIFY(plainToolTip(statusLabel(*m_radio)->toolTip()).contains(title));
    QCOMPARE(statusLabel(*m_radio)->accessibleDescription(), title);

    stop();
    QCOMPARE(m_radio->windowTitle(), Caption);
    QCOMPARE(mprisTitle(), station);
    QCOMPARE(statusLabel(*m_radio)->toolTip(), QString());
}

void TestFollowWhatPlays::stationWithoutATitle() {
    // A station whose stream names no song: the caption and the media controls name the
    // station only, also right after one that named a song.
    QVERIFY(m_icecast.setTitle(QStringLiteral("t8.mp3"), QStringLiteral("Pjesma")));
    play(QStringLiteral("Icecast UTF-8"));
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->windowTitle(), Caption + Dash + QStringLiteral("Pjesma"),
                              15000);
    m_heard << QStringLiteral("Pjesma");
    play(QStringLiteral("Radio 1"));
    QCOMPARE(m_radio->windowTitle(), Caption);
    QTest::qWait(1500); // negative check: the first station's title does not come back
    QCOMPARE(m_radio->windowTitle(), Caption);
    QCOMPARE(mprisTitle(), QStringLiteral("Radio 1"));
    stop();
}

void TestFollowWhatPlays::songHistoryWindow() {
    QTest::keyClick(stationList(*m_radio), Qt::Key_H, Qt::ControlModifier);
    auto* window = m_radio->findChild<SongHistoryWindow*>(QStringLiteral("SongHistory"));
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Pjesme"));
    QListWidget* songs = window->list();
    // Newest first: time, station, song; every song the stations named (a mount may name a
    // placeholder before the title the test set), those the test set among them in order.
    const QList<HeardSong>& heard = m_radio->session().history().songs();
    QCOMPARE(songs->count(), heard.size());
    QStringList lines;
    for (int i = 0; i < songs->count(); ++i) {
        lines << songs->item(i)->text();
        QCOMPARE(lines.last(), SongHistory::lineOf(heard.at(heard.size() - 1 - i)));
        // Its tooltip is the line as written, whatever the stream put in it.
        QCOMPARE(plainToolTip(songs->item(i)->toolTip()), lines.last());
    }
    qsizetype next = m_heard.size() - 1;
    for (const QString& line : std::as_const(lines))
        if (next >= 0 && line.endsWith(QStringLiteral("  ") + m_heard.at(next)))
            --next;
    QVERIFY2(next < 0, qPrintable(lines.join(u'\n')));
    QVERIFY(songs->item(0)->text().contains(QStringLiteral("  Icecast UTF-8  Pjesma")));
    // Ctrl+C copies the selected line.
    songs->setCurrentRow(1);
    QApplication::clipboard()->clear();
    QTest::keyClick(songs, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), songs->item(1)->text());
    // A new song shows at the top of the open window.
    QVERIFY(m_icecast.setTitle(QStringLiteral("t1250.mp3"), QStringLiteral("Novi val")));
    play(QStringLiteral("Icecast 1250"));
    QTRY_VERIFY_WITH_TIMEOUT(
        songs->item(0)->text().endsWith(QStringLiteral("Icecast 1250  Novi val")), 15000);
    QCOMPARE(songs->count(), m_radio->session().history().songs().size());
    m_heard << QStringLiteral("Novi val");
    stop();
    // Escape closes it.
    QTest::keyClick(songs, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
}

void TestFollowWhatPlays::songHistoryAfterARestart() {
    m_radio.show(true);
    const qsizetype kept = m_radio->session().history().songs().size();
    QVERIFY(kept >= m_heard.size());
    SongHistoryWindow* window = m_radio->showSongHistory();
    QCOMPARE(window->list()->count(), kept);
    QVERIFY(window->list()->item(0)->text().endsWith(m_heard.last()));
    window->close();
}

void TestFollowWhatPlays::contextMenuSwitchesNotificationsAndSleepTimer() {
    ListeningSession& session = m_radio->session();
    QVERIFY(!session.notificationsOn());
    // The list's menu, opened as a right click opens it; entry chosen, the menu closed.
    const auto choose = [&](const char* action) {
        emit stationList(*m_radio)->customContextMenuRequested(QPoint(5, 5));
        QMenu* menu = nullptr;
        const auto open = [&] {
            return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr;
        };
        if (!QTest::qWaitFor(open, 5000))
            return QStringList{QStringLiteral("no menu")};
        QStringList seen;
        for (QAction* entry : menu->actions())
            if (!entry->isSeparator() && entry->isVisible())
                seen << entry->text();
        QAction* chosen = menu->findChild<QAction*>(QLatin1String(action));
        menu->close();
        if (chosen)
            chosen->trigger();
        return seen;
    };
    // Beside the list's own entries.
    const QStringList entries = choose("notificationsAction");
    QVERIFY2(entries.size() > 6, qPrintable(entries.join(u'|')));
    QCOMPARE(entries.mid(entries.size() - 6),
             (QStringList{"Pjesme", "Obavijesti o pjesmi", "Ne uspavljuj racunar dok svira",
                          "Iskljuci za", "Javi kad svira…", "Precice tastature"}));
    QVERIFY(session.notificationsOn());
    choose("sleep30");
    QCOMPARE(session.sleepTimer().minutes(), 30);
    QTRY_VERIFY(plainToolTip(statusLabel(*m_radio)->toolTip())
                    .contains(QStringLiteral("Iskljucenje za 2")));
    choose("sleep0");
    QVERIFY(!session.sleepTimer().isActive());
    QTRY_COMPARE(statusLabel(*m_radio)->toolTip(), QString());
    choose("notificationsAction");
    QVERIFY(!session.notificationsOn());
}

// A directory at the state file's name: the status line's tooltip says it once; the program
// plays on as before.
void TestFollowWhatPlays::stateThatCannotBeSavedIsShownOnce() {
    const QString path = ListenerState::stateFilePath();
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));
    ListeningSession& session = m_radio->session();
    session.setResumeAtStart(!session.resumeAtStart());
    session.setResumeAtStart(!session.resumeAtStart());
    const QString tip = plainToolTip(statusLabel(*m_radio)->toolTip());
    QVERIFY2(tip.contains(QStringLiteral("Izbori se ne mogu sacuvati u ") + path), qPrintable(tip));
    QCOMPARE(tip.count(QStringLiteral("Izbori se ne mogu sacuvati")), 1);
    play(QStringLiteral("Radio 1"));
    stop();
    QVERIFY(QDir(path).removeRecursively());
}

// The bottom bar says in plain text what else goes on: the sleep timer's mark with its time
// left, why and when it stopped the radio, the volume where no pointer shows its tooltip.
void TestFollowWhatPlays::bottomBarSaysWhatGoesOn() {
    ListeningSession& session = m_radio->session();
    QLabel* mark = m_radio->findChild<QLabel*>(QStringLiteral("sleepMark"));
    QVERIFY(mark);
    QVERIFY(!mark->isVisible());
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(statusLabel(*m_radio));
    QVERIFY(status);
    StationList* list = stationList(*m_radio);
    list->selectRow(list->findRow(QStringLiteral("Radio 1")));
    m_radio->PlaySelected();
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), ListeningSession::PlayState::Playing, 20000);

    session.sleepIn(15);
    QVERIFY(mark->isVisible());
    QAccessibleInterface* markSaid = QAccessible::queryAccessibleInterface(mark);
    QVERIFY(markSaid->text(QAccessible::Name).startsWith(QStringLiteral("Iskljucenje za 1")));
    QVERIFY(plainToolTip(mark->toolTip()).startsWith(QStringLiteral("Iskljucenje za 1")));
    // Left of the home-page label, clear of the status text's room.
    QVERIFY(mark->geometry().right() < homePageLabel(*m_radio)->x());
    // No markup in what a screen reader reads.
    QVERIFY(status->text(QAccessible::Description).contains(QStringLiteral("Iskljucenje za 1")));
    QVERIFY(!status->text(QAccessible::Description).contains(u'<'));

    // The volume, in the status line's tooltip and description (no pointer needed).
    session.setVolumePercent(65);
    QVERIFY(plainToolTip(statusLabel(*m_radio)->toolTip())
                .contains(QStringLiteral("Jacina zvuka: 65%")));
    QVERIFY(status->text(QAccessible::Description).contains(QStringLiteral("Jacina zvuka: 65%")));

    // The time runs out (as the timer tells it): the radio stops, and the tooltip says why and
    // when.
    auto* timer = m_radio->session().findChild<SleepTimer*>();
    QVERIFY(timer);
    emit timer->expired();
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), ListeningSession::PlayState::Stopped, 5000);
    QTRY_VERIFY(plainToolTip(statusLabel(*m_radio)->toolTip())
                    .contains(QStringLiteral("Iskljuci za 15 minuta: radio zaustavljen u ")));
    QVERIFY(status->text(QAccessible::Description).contains(QStringLiteral("radio zaustavljen u")));
    session.sleepIn(0);
    QTRY_VERIFY(!mark->isVisible());
    session.setVolumePercent(50);
}

QTEST_MAIN(TestFollowWhatPlays)
#include "tst_followwhatplays.moc"
