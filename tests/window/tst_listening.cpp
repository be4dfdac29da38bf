// The real window as a listener works it beyond play and stop: the volume from the wheel, the
// keys and the desktop's media controls (a private D-Bus session bus), remembered across
// starts; Enter, Ctrl+Q and typing that searches with diacritics folded; only the left button's
// double-click plays; the playing row marked while other rows are chosen and categories
// change; the song on air (ICY titles from listserver.py) on the status line; long station
// names clipped before the home-page label; web links the desktop cannot open. The stations
// stream from a real Icecast server on 127.0.0.1.

#include "propertieswatcher.h"
#include "radiowindow.h"
#include "recorders.h"
#include "serverprocess.h"
#include "sessionbus.h"
#include "streamserver.h"

#include "desktop/mpris.h"
#include "playback/mediaengine.h"
#include "session/listenerstate.h"
#include "widgets/effectlabel.h"
#include "widgets/stationlist.h"
#include "window/globals.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString Service = QString::fromLatin1(Mpris::ServiceName);
const QString Path = QString::fromLatin1(Mpris::ObjectPath);
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString Playing = QStringLiteral("Status: Slusate %1 sa brzinom od %2 Kbit/s..");

// The caption that no window is wide enough for.
const QString LongName = QStringLiteral(
    "Radio Dugo Ime Koje Ne Stane Nigdje - Narodna i Zabavna Muzika Iz Cijele Regije 24 Sata");

QString accessibleText(QObject* object, QAccessible::Text which) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    return a ? a->text(which) : QStringLiteral("<none>");
}

// The tooltip's text as the listener reads it (tooltips are given as escaped rich text).
QString plainToolTip(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace

class TestListening : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void volumeMovesByWheelKeysAndMediaControls_data();
    void volumeMovesByWheelKeysAndMediaControls();
    void mediaControlsSetVolumeAndAnnounceIt();
    void volumeSurvivesARestart();
    void brokenStateFileStartsAtHalf();
    void mediaControlsFloodEndsWithItsLastAsk();

    void enterPlaysTheRow_data();
    void enterPlaysTheRow();
    void onlyTheLeftDoubleClickPlays_data();
    void onlyTheLeftDoubleClickPlays();
    void typingSearchesWithDiacriticsFolded_data();
    void typingSearchesWithDiacriticsFolded();

    void playingRowStaysMarked();
    void theMarkRedrawsOnlyTheRowsItMoves();
    void songTitleIsTheStatusTooltip_data();
    void songTitleIsTheStatusTooltip();
    void statusIsClippedBeforeTheHomePage_data();
    void statusIsClippedBeforeTheHomePage();
    void cutCaptionHasItsTooltip_data();
    void cutCaptionHasItsTooltip();

    void linkWithoutBrowserSaysSo();
    void ctrlQClosesTheWindow();

private:
    QString busctl(const QStringList& arguments) { return m_bus.busctl(arguments); }
    void newWindow();
    int row(const QString& caption) const;
    void select(const QString& caption);
    void stop();

    SessionBus m_bus;
    StreamServer m_icecast;
    QTemporaryDir m_webroot;
    ServerProcess m_web;
    RadioFixture m_radio;
};

void TestListening::initTestCase() {
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    // t1250 sends its titles in Windows-1250, t8 in UTF-8.
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("b.mp3:mp3:128"),
                              QStringLiteral("t1250.mp3:mp3:64:windows-1250"),
                              QStringLiteral("t8.mp3:mp3:64:UTF-8")}),
             qPrintable(m_icecast.error()));
    // A few seconds of MP3 that listserver.py repeats as an ICY stream with a title.
    QVERIFY(m_webroot.isValid());
    QProcess encoder;
    encoder.start(QStringLiteral("gst-launch-1.0"),
                  {"-q", "audiotestsrc", "num-buffers=200", "!",
                   "audio/x-raw,rate=44100,channels=2", "!", "audioconvert", "!", "lamemp3enc",
                   "target=bitrate", "bitrate=64", "cbr=true", "!", "filesink",
                   "location=" + m_webroot.filePath(QStringLiteral("tone.mp3"))});
    QVERIFY(encoder.waitForFinished(30000));
    QCOMPARE(encoder.exitCode(), 0);
    QVERIFY2(m_web.start(m_webroot.path()), qPrintable(m_web.error()));

    const QByteArray ice = m_icecast.base().toLatin1();
    const QByteArray web = m_web.url().toLatin1();
    // Windows-1250: È = Č, Æ = ć, Ð = Đ, ð = đ, Š = Š (0x8A).
    m_radio.list.write("[INFO]\r\nVerzija=v1.1\r\n"
                       "[LINKS]\r\nPocetna=https://www.lumra-radio.example/\r\n"
                       "[BiH]\r\n\xA4 Gradovi=\r\n"
                       "Radio 1=" +
                       ice +
                       "a.mp3\r\n"
                       "\xC6uprija FM=" +
                       ice +
                       "b.mp3\r\n"
                       "\xD0ur\xF0"
                       "evak=" +
                       ice +
                       "a.mp3\r\n"
                       "Durmitor=" +
                       ice +
                       "a.mp3\r\n"
                       "\x8A"
                       "abac=" +
                       ice + "b.mp3\r\n" + LongName.toLatin1() + "=" + ice +
                       "b.mp3\r\n"
                       "Pjesma 1250=" +
                       web +
                       "@icy/tone.mp3?title#Zdravko%20%C8oli%E6%20-%20%8Aljivo\r\n"
                       "Pjesma UTF-8=" +
                       web +
                       "@icy/tone.mp3?title#%C4%90or%C4%91e%20Bala%C5%A1evi%C4%87\r\n"
                       "Icecast 1250=" +
                       ice +
                       "t1250.mp3\r\n"
                       "Icecast UTF-8=" +
                       ice +
                       "t8.mp3\r\n"
                       "\x95Razmak=http://127.0.0.1:1/moja stranica\r\n"
                       "[CG]\r\nRadio CG=" +
                       ice + "a.mp3\r\n" + QByteArray(1 << 20, 'W') + "=" + ice + "a.mp3\r\n");
    newWindow();
}

void TestListening::cleanupTestCase() {
    m_radio.reset();
    m_web.stop();
    m_icecast.stop();
    m_bus.stop();
}

void TestListening::newWindow() {
    m_radio.reset();
    m_radio.start();
    m_radio->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_radio.get()));
    m_radio->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_radio.get()));
}

int TestListening::row(const QString& caption) const {
    return stationList(*m_radio)->findRow(caption);
}

void TestListening::select(const QString& caption) {
    const int item = row(caption);
    QVERIFY2(item >= 0, qPrintable(caption));
    stationList(*m_radio)->selectRow(item);
    QCOMPARE(stationList(*m_radio)->selectedRow(), item);
}

void TestListening::stop() {
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
    QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsStopped));
}

void TestListening::volumeMovesByWheelKeysAndMediaControls_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("volume"); // from 50
    QTest::newRow("wheel up over Play") << "wheel+PlayBTN" << 55;
    QTest::newRow("wheel down over Stop") << "wheel-StopBTN" << 45;
    QTest::newRow("wheel up over the status line") << "wheel+Status" << 55;
    QTest::newRow("wheel over the list scrolls, volume stays") << "wheel+Lista" << 50;
    QTest::newRow("+ in the list") << "key+" << 55;
    QTest::newRow("- in the list") << "key-" << 45;
    QTest::newRow("keypad +") << "pad+" << 55;
    QTest::newRow("keypad -") << "pad-" << 45;
    QTest::newRow("media controls: 0.8") << "mpris0.8" << 80;
    QTest::newRow("media controls: above 1 is full") << "mpris1.5" << 100;
    QTest::newRow("media controls: below 0 is silence") << "mpris-0.2" << 0;
}

void TestListening::volumeMovesByWheelKeysAndMediaControls() {
    QFETCH(QString, input);
    QFETCH(int, volume);
    m_radio->session().setVolumePercent(50);
    QToolTip::hideText();
    stationList(*m_radio)->setFocus();
    if (input.startsWith(u"wheel")) {
        QWidget* over = m_radio->findChild<QWidget*>(input.mid(6));
        QVERIFY(over);
        const int delta = input.at(5) == u'+' ? 120 : -120;
        const QPointF at = QPointF(over->width() / 2.0, over->height() / 2.0);
        // What the window system delivers: the widget under the mouse first, then, as long as
        // none takes it, each parent up to the window. Qt propagates only the window system's
        // own events, so each step is sent here.
        for (QWidget* w = over; w; w = w->parentWidget()) {
            const QPointF local = over->mapTo(w, at);
            QWidget* receiver = w == stationList(*m_radio) ? stationList(*m_radio)->viewport() : w;
            QWheelEvent wheel(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(receiver, &wheel);
            if (wheel.isAccepted())
                break;
        }
    } else if (input.startsWith(u"key")) {
        QTest::keyClick(stationList(*m_radio), input.at(3).toLatin1());
    } else if (input.startsWith(u"pad")) {
        QTest::keyClick(stationList(*m_radio), input.at(3) == u'+' ? Qt::Key_Plus : Qt::Key_Minus,
                        Qt::KeypadModifier);
    } else {
        QCOMPARE(busctl({"set-property", "--", Service, Path, Player, "Volume", "d", input.mid(5)}),
                 QString());
    }
    QTRY_COMPARE(m_radio->session().volumePercent(), volume);
    QCOMPARE(engine(*m_radio)->volume(), volume / 100.0);
    QCOMPARE(busctl({"get-property", Service, Path, Player, "Volume"}),
             QStringLiteral("d %1").arg(volume / 100.0));
    if (volume != 50)
        QCOMPARE(QToolTip::text(), QStringLiteral("Jacina zvuka: %1%").arg(volume));
}

void TestListening::mediaControlsSetVolumeAndAnnounceIt() {
    m_radio->session().setVolumePercent(50);
    PropertiesWatcher watcher;
    QVERIFY(QDBusConnection::sessionBus().connect(
        Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), &watcher,
        SLOT(changed(QString, QVariantMap, QStringList))));
    QCOMPARE(busctl({"set-property", "--", Service, Path, Player, "Volume", "d", "0.3"}),
             QString());
    // The announcement of the 50 above may still be on its way over the bus: the last one
    // counts.
    const auto lastVolume = [&] {
        return watcher.changes.isEmpty()
                   ? -1.0
                   : watcher.changes.last().value(QStringLiteral("Volume")).toDouble();
    };
    QTRY_COMPARE(lastVolume(), 0.3);
    // The window's own keys are announced too, so the desktop's widget follows.
    QTest::keyClick(stationList(*m_radio), '+');
    QTRY_COMPARE(watcher.changes.last().value(QStringLiteral("Volume")).toDouble(), 0.35);
}

void TestListening::volumeSurvivesARestart() {
    m_radio->session().setVolumePercent(50);
    QTest::keyClick(stationList(*m_radio), '-');
    QTest::keyClick(stationList(*m_radio), '-');
    QCOMPARE(m_radio->session().volumePercent(), 40);
    newWindow();
    QCOMPARE(m_radio->session().volumePercent(), 40);
    QCOMPARE(engine(*m_radio)->volume(), 0.4);
    QCOMPARE(busctl({"get-property", Service, Path, Player, "Volume"}), QStringLiteral("d 0.4"));
    QCOMPARE(ListenerState::loadVolume(), 40);
}

void TestListening::brokenStateFileStartsAtHalf() {
    m_radio.reset();
    QFile state(ListenerState::stateFilePath());
    QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
    state.write("[General]\nVolume=\xff\xfe\x00glasno\n", 26);
    state.close();
    newWindow();
    QCOMPARE(m_radio->session().volumePercent(), 50);
    QCOMPARE(engine(*m_radio)->volume(), 0.5);
    QVERIFY(m_radio.boxes.boxes.isEmpty());
}

void TestListening::mediaControlsFloodEndsWithItsLastAsk() {
    constexpr int last = 37;
    // The window answers this soon after a flood of 10,000 calls a second (before: more than
    // 30 s, and 100 MB more memory). A sanitizer build is several times slower at each call.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 answerBoundMs = 10000;
#else
    constexpr qint64 answerBoundMs = 2000;
#endif
    m_radio->session().setVolumePercent(50);
    QTRY_COMPARE(ListenerState::loadVolume(), 50);
    // A station chosen: Play opens it, Stop stops it, thousands of times a second.
    select(QStringLiteral("Radio 1"));
    PropertiesWatcher watcher;
    QVERIFY(QDBusConnection::sessionBus().connect(
        Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), &watcher,
        SLOT(changed(QString, QVariantMap, QStringList))));
    QSignalSpy states(engine(*m_radio), &MediaEngine::StatusChange);
    QElapsedTimer clock;
    clock.start();
    // Another process of the listener's: Set Volume, Get PlaybackStatus, Get Metadata, Play and
    // Stop for 3 s, then Set Volume 0.37 and Stop.
    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flood.start(QStringLiteral(LUMRA_BINARY_DIR "/tests/support/busflood"),
                {m_bus.address(), "mixed", "10000", "3", QString::number(last / 100.0), "Stop"});
    QVERIFY2(flood.waitForStarted(), qPrintable(flood.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return flood.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(flood.exitCode(), 0);

    QElapsedTimer answer;
    answer.start();
    QCOMPARE(busctl({"get-property", Service, Path, "org.mpris.MediaPlayer2", "Identity"}),
             QStringLiteral("s \"Lumra Radio\""));
    QVERIFY2(answer.elapsed() < answerBoundMs,
             qPrintable(QStringLiteral("answered %1 ms after the flood").arg(answer.elapsed())));
    // The last level and the last Stop won.
    QCOMPARE(busctl({"get-property", Service, Path, Player, "Volume"}), QStringLiteral("d 0.37"));
    QTRY_COMPARE(m_radio->session().volumePercent(), last);
    QCOMPARE(engine(*m_radio)->volume(), last / 100.0);
    QTRY_COMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsStopped));
    QCOMPARE(busctl({"get-property", Service, Path, Player, "PlaybackStatus"}),
             QStringLiteral("s \"Stopped\""));
    // Written once the level held still.
    QTRY_COMPARE_WITH_TIMEOUT(ListenerState::loadVolume(), last, 5000);
    // Each frame moved the level once, announced it once and started or stopped the stream
    // once (a start reports opening, then playing); before, each of the 6,000 Sets, Plays and
    // Stops did (a coarse timer may come up to 5 % early).
    const qint64 frames = clock.elapsed() * 100 / (Mpris::FrameMs * 95) + 2;
    const auto volumes = std::count_if(watcher.changes.cbegin(), watcher.changes.cend(),
                                       [](const QVariantMap& m) { return m.contains("Volume"); });
    QVERIFY2(
        volumes <= frames,
        qPrintable(QStringLiteral("%1 levels announced in %2 frames").arg(volumes).arg(frames)));
    QVERIFY2(
        states.size() <= 2 * frames,
        qPrintable(QStringLiteral("%1 state changes in %2 frames").arg(states.size()).arg(frames)));
    QDBusConnection::sessionBus().disconnect(Service, Path,
                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"), &watcher,
                                             SLOT(changed(QString, QVariantMap, QStringList)));
}

void TestListening::enterPlaysTheRow_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void TestListening::enterPlaysTheRow() {
    QFETCH(int, key);
    select(QStringLiteral("Radio 1"));
    stationList(*m_radio)->setFocus();
    QTest::keyClick(stationList(*m_radio), Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(CurrentStation(), QStringLiteral("Radio 1"));
    QCOMPARE(engine(*m_radio)->URL(), m_icecast.url(QStringLiteral("a.mp3")));
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg("Radio 1").arg(64), 15000);
    stop();
}

void TestListening::onlyTheLeftDoubleClickPlays_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("plays");
    QTest::newRow("left") << int(Qt::LeftButton) << true;
    QTest::newRow("right") << int(Qt::RightButton) << false;
    QTest::newRow("middle") << int(Qt::MiddleButton) << false;
}

void TestListening::onlyTheLeftDoubleClickPlays() {
    QFETCH(int, button);
    QFETCH(bool, plays);
    // Radio 1 was chosen last and stopped: a click that does not play leaves it named.
    ListEntry radio1;
    radio1.caption = QStringLiteral("Radio 1");
    radio1.link = m_icecast.url(QStringLiteral("a.mp3"));
    m_radio->session().choose(radio1);
    stop();
    const int item = row(QStringLiteral("Durmitor"));
    QVERIFY(item >= 0);
    StationList* list = stationList(*m_radio);
    list->scrollTo(list->model()->index(item, 0));
    const QPoint at = list->rowRect(item).center();
    // Through the window, so that Qt itself turns the two clicks into a double-click.
    QTest::mouseDClick(m_radio->windowHandle(), Qt::MouseButton(button), {},
                       list->viewport()->mapTo(m_radio.get(), at));
    QTest::qWait(100); // negative check for the other buttons: nothing plays
    QCOMPARE(CurrentStation(), plays ? QStringLiteral("Durmitor") : QStringLiteral("Radio 1"));
    QCOMPARE(engine(*m_radio)->playState(),
             int(plays ? MediaEngine::wmppsTransitioning : MediaEngine::wmppsStopped));
    stop();
}

void TestListening::typingSearchesWithDiacriticsFolded_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown"); // the rows of the search; the first station selected
    const QString gradovi = QStringLiteral("\u00a4 Gradovi");
    QTest::newRow("cup finds Ćuprija")
        << "cup" << QStringList{gradovi, QStringLiteral("Ćuprija FM")};
    QTest::newRow("upper case CU") << "CU" << QStringList{gradovi, QStringLiteral("Ćuprija FM")};
    QTest::newRow("djur finds Đurđevak")
        << "djur" << QStringList{gradovi, QStringLiteral("Đurđevak")};
    QTest::newRow("durd finds Đurđevak")
        << "durd" << QStringList{gradovi, QStringLiteral("Đurđevak")};
    QTest::newRow("durm skips Đurđevak")
        << "durm" << QStringList{gradovi, QStringLiteral("Durmitor")};
    QTest::newRow("sab finds Šabac") << "sab" << QStringList{gradovi, QStringLiteral("Šabac")};
    QTest::newRow("typed with diacritics")
        << QStringLiteral("šab") << QStringList{gradovi, QStringLiteral("Šabac")};
    QTest::newRow("a heading by its name") << "grad" << QStringList{gradovi};
    QTest::newRow("a link by its name") << "poc" << QStringList{QStringLiteral("\u2022 Pocetna")};
}

void TestListening::typingSearchesWithDiacriticsFolded() {
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    // The right button's double-click before opened the list's menu.
    if (QWidget* menu = QApplication::activePopupWidget())
        menu->close();
    const QStringList before = listRows(*m_radio);
    stationList(*m_radio)->selectRow(0);
    stationList(*m_radio)->setFocus();
    // The first letter typed into the list opens the search line, which takes the rest; each
    // is sent as a keyboard layout with these letters sends it.
    auto* line = m_radio->findChild<QLineEdit*>(QStringLiteral("Trazi"));
    QVERIFY(line);
    QWidget* receiver = stationList(*m_radio);
    for (const QChar c : typed) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(receiver, &press);
        QVERIFY(line->isVisible());
        QCOMPARE(m_radio->focusWidget(), line);
        receiver = line;
    }
    QCOMPARE(line->text(), typed);
    QStringList captions;
    for (int i = 0; i < stationList(*m_radio)->rowCount(); ++i)
        captions << stationList(*m_radio)->captionAt(i);
    QCOMPARE(captions, shown);
    const int selected = stationList(*m_radio)->selectedRow();
    if (shown.size() > 1 || !shown.first().startsWith(QChar(0x00a4)))
        QCOMPARE(stationList(*m_radio)->captionAt(selected), shown.last());
    else
        QCOMPARE(selected, -1);
    // Escape closes it: the list as it was.
    QTest::keyClick(line, Qt::Key_Escape);
    QVERIFY(!line->isVisible());
    QCOMPARE(listRows(*m_radio), before);
}

void TestListening::playingRowStaysMarked() {
    select(QStringLiteral("Radio 1"));
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg("Radio 1").arg(64), 15000);
    // The marked rows; a row is bold exactly when it is marked.
    const auto marked = [this] {
        QStringList rows;
        for (int i = 0; i < stationList(*m_radio)->rowCount(); ++i) {
            const StationList* list = stationList(*m_radio);
            const bool mark = list->isMarkedPlaying(i);
            const QModelIndex index = list->model()->index(i, 0);
            if (mark != index.data(Qt::FontRole).value<QFont>().bold())
                rows << QStringLiteral("<bold differs: %1>").arg(list->captionAt(i));
            if (mark)
                rows << list->captionAt(i);
        }
        return rows;
    };
    QCOMPARE(marked(), QStringList{QStringLiteral("Radio 1")});
    // Another row chosen: the playing one stays marked.
    select(QStringLiteral("Durmitor"));
    QCOMPARE(marked(), QStringList{QStringLiteral("Radio 1")});
    QCOMPARE(stationList(*m_radio)
                 ->model()
                 ->index(row(QStringLiteral("Radio 1")), 0)
                 .data(Qt::AccessibleDescriptionRole)
                 .toString(),
             QStringLiteral("svira"));
    // A category without it, then one with it: marked again when it shows again.
    QTest::mouseClick(categoryButton(*m_radio, "CG"), Qt::LeftButton);
    QCOMPARE(marked(), QStringList{});
    QTest::mouseClick(categoryButton(*m_radio, "BiH"), Qt::LeftButton);
    QCOMPARE(marked(), QStringList{QStringLiteral("Radio 1")});
    // The same address under another caption is another row.
    QVERIFY(!stationList(*m_radio)->isMarkedPlaying(row(QStringLiteral("Durmitor"))));
    // The mark is painted: the row looks different from the same row unmarked.
    const int item = row(QStringLiteral("Radio 1"));
    stationList(*m_radio)->clearSelection();
    const QRect rect = stationList(*m_radio)->rowRect(item);
    const QImage markedImage = stationList(*m_radio)->viewport()->grab(rect).toImage();
    stop();
    QCOMPARE(marked(), QStringList{});
    const QImage plainImage = stationList(*m_radio)->viewport()->grab(rect).toImage();
    QVERIFY(markedImage != plainImage);
}

// Every report of the player reaches the mark: only a row that gains or loses it is drawn again,
// and the same station playing again draws nothing.
void TestListening::theMarkRedrawsOnlyTheRowsItMoves() {
    const QAbstractItemModel* model = stationList(*m_radio)->model();
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    const auto markChanges = [&] {
        QStringList rows;
        for (const QList<QVariant>& change : std::as_const(changes)) {
            if (!change.at(2).value<QList<int>>().contains(StationList::PlayingRole))
                continue;
            const int top = change.at(0).toModelIndex().row();
            const int bottom = change.at(1).toModelIndex().row();
            rows << (top == bottom ? stationList(*m_radio)->captionAt(top)
                                   : QStringLiteral("rows %1 to %2").arg(top).arg(bottom));
        }
        changes.clear();
        return rows;
    };
    select(QStringLiteral("Radio 1"));
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg("Radio 1").arg(64), 15000);
    QCOMPARE(markChanges(), QStringList{QStringLiteral("Radio 1")});
    // The same station again: opening, then playing, and the mark stays where it is.
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(engine(*m_radio)->playState(), int(MediaEngine::wmppsPlaying), 15000);
    QCOMPARE(markChanges(), QStringList());
    // Another station: the row it leaves and the row it comes to.
    select(QStringLiteral("Ćuprija FM"));
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), Playing.arg("Ćuprija FM").arg(128),
                              15000);
    QCOMPARE(markChanges(), (QStringList{QStringLiteral("Radio 1"), QStringLiteral("Ćuprija FM")}));
    stop();
    QCOMPARE(markChanges(), QStringList{QStringLiteral("Ćuprija FM")});
}

void TestListening::songTitleIsTheStatusTooltip_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("title");
    QTest::newRow("Icecast mount, Windows-1250")
        << QStringLiteral("Icecast 1250") << QStringLiteral("Zdravko Čolić - Šljivo");
    QTest::newRow("Icecast mount, UTF-8")
        << QStringLiteral("Icecast UTF-8") << QStringLiteral("Đorđe Balašević - Računajte na nas");
    QTest::newRow("raw ICY server, Windows-1250 title")
        << QStringLiteral("Pjesma 1250") << QStringLiteral("Zdravko Čolić - Šljivo");
    QTest::newRow("raw ICY server, UTF-8 title")
        << QStringLiteral("Pjesma UTF-8") << QStringLiteral("Đorđe Balašević");
}

void TestListening::songTitleIsTheStatusTooltip() {
    QFETCH(QString, station);
    QFETCH(QString, title);
    if (station.startsWith(u"Icecast"))
        QVERIFY2(m_icecast.setTitle(station == QStringLiteral("Icecast 1250")
                                        ? QStringLiteral("t1250.mp3")
                                        : QStringLiteral("t8.mp3"),
                                    title),
                 qPrintable(m_icecast.error()));
    select(station);
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(accessibleText(statusLabel(*m_radio), QAccessible::Description),
                              title, 15000);
    QVERIFY2(plainToolTip(statusLabel(*m_radio)->toolTip()).contains(title),
             qPrintable(statusLabel(*m_radio)->toolTip()));
    // The status text itself is the player's, as always.
    QVERIFY(statusLabel(*m_radio)->text().startsWith(QStringLiteral("Status: Slusate ") + station));
    stop();
    // Another station: the old song goes.
    select(QStringLiteral("Radio 1"));
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_VERIFY(accessibleText(statusLabel(*m_radio), QAccessible::Description) != title);
    stop();
    // Nothing on air once stopped.
    QCOMPARE(accessibleText(statusLabel(*m_radio), QAccessible::Description), QString());
    QCOMPARE(statusLabel(*m_radio)->toolTip(), QString());
}

void TestListening::statusIsClippedBeforeTheHomePage_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("clipped");
    QTest::newRow("short") << Playing.arg("Radio 1").arg(64) << false;
    QTest::newRow("long station name") << Playing.arg(LongName).arg(128) << true;
    QTest::newRow("markup shown as it is")
        << Playing.arg(QStringLiteral("<b>Radio</b> <img src=\"/dev/zero\">") + LongName).arg(128)
        << true;
    QTest::newRow("a megabyte") << Playing.arg(QString(1 << 20, u'W')).arg(128) << true;
}

void TestListening::statusIsClippedBeforeTheHomePage() {
    QFETCH(QString, text);
    QFETCH(bool, clipped);
    m_radio->bottomBar().showStatus(text);
    EffectLabel* status = statusLabel(*m_radio);
    QCOMPARE(m_radio->bottomBar().statusText(), text);
    // Never under the home-page label.
    QVERIFY2(status->geometry().right() < homePageLabel(*m_radio)->geometry().left(),
             qPrintable(QStringLiteral("%1 / %2")
                            .arg(status->geometry().right())
                            .arg(homePageLabel(*m_radio)->geometry().left())));
    if (!clipped) {
        QCOMPARE(status->text(), text);
        QCOMPARE(status->toolTip(), QString());
        QCOMPARE(accessibleText(status, QAccessible::Name), text);
        return;
    }
    QVERIFY2(status->text().endsWith(QChar(0x2026)), qPrintable(status->text()));
    QVERIFY(text.startsWith(status->text().chopped(1)));
    QVERIFY(plainToolTip(status->toolTip()).startsWith(text.left(1000)));
    QCOMPARE(accessibleText(status, QAccessible::Name), text);
    // A resize of the window keeps it within its room.
    m_radio->bottomBar().showStatus(Playing.arg("Radio 1").arg(64));
    QCOMPARE(status->text(), Playing.arg("Radio 1").arg(64));
}

void TestListening::cutCaptionHasItsTooltip_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip"); // empty: none
    QTest::newRow("fits: no tooltip") << QStringLiteral("Radio 1") << QString();
    QTest::newRow("cut: the whole caption") << LongName << LongName;
    QTest::newRow("1 MB: its first 2,000 characters")
        << QString(1 << 20, u'W') << QString(2000, u'W') + QChar(0x2026);
}

void TestListening::cutCaptionHasItsTooltip() {
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    if (caption.size() > 1000)
        QTest::mouseClick(categoryButton(*m_radio, "CG"), Qt::LeftButton);
    const int item = row(caption);
    QVERIFY2(item >= 0, qPrintable(caption.left(100)));
    QToolTip::hideText();
    StationList* list = stationList(*m_radio);
    list->scrollTo(list->model()->index(item, 0));
    const QPoint at = list->rowRect(item).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible() || QToolTip::text().isEmpty());
        return;
    }
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(plainToolTip(QToolTip::text()), tip);
    QTest::mouseClick(categoryButton(*m_radio, "BiH"), Qt::LeftButton);
}

void TestListening::linkWithoutBrowserSaysSo() {
    // No browser at all: no handler, nothing on PATH, no $BROWSER.
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toLocal8Bit());
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    m_radio.boxes.boxes.clear();
    select(QStringLiteral("\u2022Razmak"));
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    qputenv("PATH", path);
    QCOMPARE(m_radio.boxes.messages(),
             QStringList{QStringLiteral("Web stranica se ne moze otvoriti, nema web preglednika: "
                                        "http://127.0.0.1:1/moja stranica")});
    // With a browser, the same link opens, escaped.
    UrlRecorder browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(browser.opened,
             QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:1/moja%20stranica"))});
    QCOMPARE(m_radio.boxes.messages().size(), 1);
}

// Last: the window goes.
void TestListening::ctrlQClosesTheWindow() {
    select(QStringLiteral("Radio 1"));
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    // Ctrl+N is still swallowed; Ctrl+Q closes as the close button does.
    QTest::keyClick(stationList(*m_radio), Qt::Key_N, Qt::ControlModifier);
    QVERIFY(m_radio->isVisible());
    QTest::keyClick(stationList(*m_radio), Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!m_radio->isVisible());
    QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsUndefined));
}

QTEST_MAIN(TestListening)
#include "tst_listening.moc"
