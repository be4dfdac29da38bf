// The window's play control as a listener works it: double-click or Play on a row of the real
// window, with the stations on a real Icecast server on 127.0.0.1, web-link rows going to the
// desktop's browser (replaced here by a recorder), Stop, and closing the window.

#include "radiowindow.h"
#include "recorders.h"
#include "streamserver.h"

#include "playback/mediaengine.h"
#include "session/listeningsession.h"
#include "widgets/effectlabel.h"
#include "window/globals.h"

#include <QDesktopServices>
#include <QLabel>
#include <QtTest>

#include <memory>

namespace {

const QString loaded = QStringLiteral("Status: Lista uspjesno ucitana..");
// The placeholders are filled one arg() at a time, lowest number first: playing.arg("Radio
// 1").arg(64) gives "Status: Slusate Radio 1 sa brzinom od 64 Kbit/s..". The tests compare whole
// strings, so the wording here must match the window's to the last dot.
const QString opening = QStringLiteral("Status: Lumra Radio pokusava otvoriti %1..");
const QString playing = QStringLiteral("Status: Slusate %1 sa brzinom od %2 Kbit/s..");
const QString failed = QStringLiteral("Status: %1 se nije mogao ucitati. Probaj opet!");

// The list as the server publishes it: Windows-1250 bytes, 0xA4 heading, 0x95 web links.
QByteArray stationList(const StreamServer& server) {
    const QByteArray base = server.base().toLatin1();
    return "[INFO]\r\nVerzija=v1.1\r\n"
           "[LINKS]\r\nPocetna=https://www.lumra-radio.example/pocetna|stranica\r\n"
           "[BiH]\r\n\xA4 Naslov=http://127.0.0.1:1/naslov\r\n"
           "Radio 1=" +
           base +
           "a.mp3|MP3 64\r\n"
           "Radio 2=" +
           base +
           "c.mp3\r\n"
           "Mrtvi=" +
           base +
           "nosuch.mp3\r\n"
           "\x95Stranica=http://127.0.0.1:1/strana?x#1|opis\r\n"
           "\x95"
           "Datoteka=file:///etc/passwd\r\n";
}

} // namespace

class TestPlayControl : public QObject {
    Q_OBJECT

private slots:
    // The server starts first because the list is built from its address. Recording begins only
    // after the loaded text has been checked, so that text never gets into m_texts.
    void initTestCase() {
        QVERIFY2(m_server.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("c.mp3:mp3:128")}),
                 qPrintable(m_server.error()));
        m_radio.list.write(stationList(m_server));
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_browser, "open");
        m_radio.start();
        m_radio->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_radio.get()));
        QCOMPARE(statusLabel(*m_radio)->text(), loaded);
        // Stores the text the label shows at the moment of the signal, so one entry stands for one
        // state change.
        connect(engine(*m_radio), &MediaEngine::StatusChange, this,
                [this] { m_texts << statusLabel(*m_radio)->text(); });
    }

    void cleanupTestCase() {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // The window goes while the server is still running, so the player is not left with a
        // stream cut off under it.
        m_radio.reset();
        m_server.stop();
    }

    // Runs before each data row too, but clears only the recordings: the window, the chosen row
    // and the playing station carry over.
    void init() {
        m_texts.clear();
        m_browser.opened.clear();
    }

    void playsTheChosenRow_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("double-click") << true;
        QTest::newRow("select, then Play") << false;
    }

    void playsTheChosenRow() {
        QFETCH(bool, doubleClick);
        choose(QStringLiteral("Radio 1"), doubleClick);
        QCOMPARE(CurrentStation(), QStringLiteral("Radio 1"));
        QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), playing.arg("Radio 1").arg(64),
                                  15000);
        // The row the list holds is what plays: once it plays, its comment goes with it into the
        // recent ones.
        QVERIFY(m_radio->session().memory().last());
        QCOMPARE(m_radio->session().memory().last()->station.comment, QStringLiteral("MP3 64"));
        QCOMPARE(m_texts, (QStringList{opening.arg("Radio 1"), playing.arg("Radio 1").arg(64)}));

        QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
        QCOMPARE(statusLabel(*m_radio)->text(), QString());
        QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsStopped));
        QCOMPARE(CurrentStation(), QStringLiteral("Radio 1")); // Stop keeps the name
        QTest::qWait(500); // negative check: no text comes after Stop
        QCOMPARE(m_texts.size(), 3);
    }

    void switchesStationsWithoutStop() {
        choose(QStringLiteral("Radio 2"), true);
        QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), playing.arg("Radio 2").arg(128),
                                  15000);
        // Index of the first text that belongs to the switch; everything from here on must be the
        // new station's opening and playing, with no stopped or empty text between them.
        const qsizetype before = m_texts.size();
        choose(QStringLiteral("Radio 1"), true);
        // Checked without waiting: the opening text must be there as soon as the double-click
        // returns.
        QCOMPARE(m_texts.at(before), opening.arg("Radio 1"));
        QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), playing.arg("Radio 1").arg(64),
                                  15000);
        QCOMPARE(m_texts.mid(before),
                 (QStringList{opening.arg("Radio 1"), playing.arg("Radio 1").arg(64)}));
    }

    void reportsAStationThatCannotBeOpened() {
        choose(QStringLiteral("Mrtvi"), false);
        QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), failed.arg("Mrtvi"), 15000);
        QCOMPARE(m_texts, (QStringList{opening.arg("Mrtvi"), failed.arg("Mrtvi")}));
    }

    void webLinkRowsGoToTheBrowser_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QString>("expected"); // empty: the desktop is not asked
        // Byte 0x95 of the list is U+2022 in Windows-1250. A LINKS row is found with a space after
        // the bullet, a marked row inside a category without one.
        const QString links = QStringLiteral("\u2022 Pocetna");
        QTest::newRow("LINKS row, Play")
            << links << false << "https://www.lumra-radio.example/pocetna";
        QTest::newRow("LINKS row, double-click")
            << links << true << "https://www.lumra-radio.example/pocetna";
        // The list holds strana?x#1|opis: the part from "|" on is dropped and "#" becomes "=",
        // which leaves strana?x=1.
        QTest::newRow("marked row in a category, \"#\" read as \"=\"")
            << QStringLiteral("\u2022Stranica") << false << "http://127.0.0.1:1/strana?x=1";
        QTest::newRow("not a web address: not opened")
            << QStringLiteral("\u2022Datoteka") << false << QString();
    }

    void webLinkRowsGoToTheBrowser() {
        QFETCH(QString, caption);
        QFETCH(bool, doubleClick);
        QFETCH(QString, expected);
        playFirst();
        choose(caption, doubleClick);
        QTest::qWait(300); // negative check: the browser is asked once at most
        QCOMPARE(m_browser.opened,
                 expected.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(expected)});
        // The station plays on, and the status line and its name stay.
        QCOMPARE(m_texts, QStringList());
        QCOMPARE(statusLabel(*m_radio)->text(), playing.arg("Radio 1").arg(64));
        QCOMPARE(CurrentStation(), QStringLiteral("Radio 1"));
        QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsPlaying));
    }

    void headingAndNoSelectionDoNothing_data() {
        QTest::addColumn<QString>("caption"); // empty: no row selected
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("heading, Play") << QStringLiteral("\u00a4 Naslov") << false;
        QTest::newRow("heading, double-click") << QStringLiteral("\u00a4 Naslov") << true;
        QTest::newRow("no row selected, Play") << QString() << false;
    }

    void headingAndNoSelectionDoNothing() {
        QFETCH(QString, caption);
        QFETCH(bool, doubleClick);
        playFirst();
        if (caption.isEmpty()) {
            // The focus row stays, unselected.
            stationList(*m_radio)->selectRow(row(QStringLiteral("Radio 2")));
            stationList(*m_radio)->clearSelection();
            QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
        } else {
            choose(caption, doubleClick);
        }
        QTest::qWait(300); // negative check: nothing is played or opened
        QCOMPARE(m_texts, QStringList());
        QCOMPARE(m_browser.opened, QList<QUrl>{});
        QCOMPARE(CurrentStation(), QStringLiteral("Radio 1"));
        QCOMPARE(engine(*m_radio)->URL(), m_server.url(QStringLiteral("a.mp3")));
        QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsPlaying));
    }

    // Last: the window goes.
    void closingTheWindowClosesThePlayer() {
        playFirst();
        m_radio->close();
        QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsUndefined));
        QTest::qWait(500); // negative check: the player does not come back
        QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsUndefined));
    }

private:
    // The argument picks the overload: the window gives its list widget, while a StreamServer
    // gives the list's bytes from the function above. A negative result means no such row.
    int row(const QString& caption) const { return stationList(*m_radio)->findRow(caption); }

    // Chooses the row as a listener does: a double-click on it, or a click on it and Play.
    void choose(const QString& caption, bool doubleClick) {
        const int item = row(caption);
        QVERIFY2(item >= 0, qPrintable(caption));
        StationList* list = stationList(*m_radio);
        // Scrolling comes before rowRect(), because the rectangle is in viewport coordinates and a
        // row out of view could not be clicked.
        list->scrollTo(list->model()->index(item, 0));
        const QPoint at = list->rowRect(item).center();
        if (doubleClick) {
            // Through the window, so that Qt itself turns the two clicks into a double-click.
            QTest::mouseDClick(m_radio->windowHandle(), Qt::LeftButton, {},
                               list->viewport()->mapTo(m_radio.get(), at));
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(list->selectedRow(), item);
            QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
        }
    }

    // Radio 1 playing, and nothing recorded yet.
    void playFirst() {
        if (engine(*m_radio)->playState() != MediaEngine::wmppsPlaying ||
            CurrentStation() != QStringLiteral("Radio 1")) {
            choose(QStringLiteral("Radio 1"), true);
            QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), playing.arg("Radio 1").arg(64),
                                      15000);
        }
        m_texts.clear();
    }

    // Members are destroyed in reverse order, so the window goes before the recorder and the
    // server it uses.
    StreamServer m_server;
    UrlRecorder m_browser;
    RadioFixture m_radio;
    QStringList m_texts;
};

QTEST_MAIN(TestPlayControl)
#include "tst_playcontrol.moc"
