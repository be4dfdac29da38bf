// Recording on the real window against a real Icecast on 127.0.0.1: Ctrl+R and the station
// list's "Snimaj" / "Zaustavi snimanje" start and stop it (nothing while no station is on
// air); while it records, the bottom bar's mark shows and the status line's tooltip names the
// station's folder, the status text itself unchanged; another station moves the folder, Stop
// ends it; a folder that cannot be written gives exactly one message box and the station plays
// on.

#include "playback/streamrecorder.h"
#include "radiowindow.h"
#include "scratchfiles.h"
#include "slowness.h"
#include "streamserver.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>
#include <QToolTip>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>

using PlayState = ListeningSession::PlayState;

namespace {

QString plainToolTip(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// A folder nobody may write into, also root: a read-only tmpfs over it for root (whom file
// modes do not stop), its mode otherwise. Writable and unmounted again when it goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path)
        : m_path(path) {
        if (!QDir().mkpath(path)) {
            m_error = QStringLiteral("cannot make ") + path;
        } else if (geteuid() == 0) {
            if (mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_RDONLY,
                      "size=1m") == 0)
                m_mounted = true;
            else
                m_error = QStringLiteral("no read-only tmpfs mounted here: ") +
                          QString::fromLocal8Bit(strerror(errno));
        } else if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner)) {
            m_error = QStringLiteral("cannot make it read-only");
        }
    }
    ~ReadOnlyFolder() {
        if (m_mounted)
            umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    // Empty when the folder is read-only now.
    QString error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    bool m_mounted = false;
};

} // namespace

class TestRecording : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void nothingToRecordWhileNothingPlays();
    void keyAndMenuStartAndStop_data();
    void keyAndMenuStartAndStop();
    void fromTheSongsStart();
    void anotherStationAndStop();
    void folderThatCannotBeWrittenGivesOneBox();

private:
    void play(const QString& caption);
    void pressCtrlR() { QTest::keyClick(stationList(*m_radio), Qt::Key_R, Qt::ControlModifier); }
    // The list's menu, opened as a right click opens it: the recording entry's text and whether
    // it can be chosen, then chosen when asked and it can be ("" when there is no menu or entry).
    QString recordEntry(bool choose, bool* enabled = nullptr);
    QLabel* mark() const { return control<QLabel>(*m_radio, "recordingMark"); }
    QString folderOf(const QString& station) const {
        return m_music->filePath(QStringLiteral("Lumra Radio/") + station);
    }
    // The mark and the tooltips while recording into station's folder ("": not recording).
    void checkShown(const QString& station, bool fromSongStart = false);

    StreamServer m_icecast;
    RadioFixture m_radio;
    std::unique_ptr<QTemporaryDir> m_music;
};

void TestRecording::initTestCase() {
    m_icecast.setBurstSize(16000);
    QVERIFY2(m_icecast.start(
                 {QStringLiteral("a.mp3:mp3:64:UTF-8"), QStringLiteral("b.mp3:mp3:64:UTF-8")}),
             qPrintable(m_icecast.error()));
    QVERIFY(m_icecast.setTitle(QStringLiteral("a.mp3"), QStringLiteral("Prva")));
    QVERIFY(m_icecast.setTitle(QStringLiteral("b.mp3"), QStringLiteral("Druga")));
    const QByteArray ice = m_icecast.base().toLatin1();
    m_radio.list.write("[INFO]\r\nVerzija=v1.1\r\n[BiH]\r\nRadio 1=" + ice +
                       "a.mp3\r\nRadio 2=" + ice + "b.mp3\r\n");
}

void TestRecording::cleanupTestCase() {
    m_radio.reset();
    m_icecast.stop();
}

void TestRecording::init() {
    // A music folder and a window of each test's own.
    m_music = std::make_unique<QTemporaryDir>();
    QVERIFY(m_music->isValid());
    qputenv("XDG_MUSIC_DIR", QFile::encodeName(m_music->path()));
    m_radio.boxes.boxes.clear();
    m_radio.show(true);
}

void TestRecording::cleanup() {
    m_radio.boxes.whileOpen = nullptr;
    m_radio.reset();
    if (m_music) {
        makeWritableAgain(m_music->path());
        m_music.reset();
    }
}

void TestRecording::play(const QString& caption) {
    StationList* list = stationList(*m_radio);
    const int row = list->findRow(caption);
    QVERIFY2(row >= 0, qPrintable(caption));
    list->selectRow(row);
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        statusLabel(*m_radio)->text().startsWith(QStringLiteral("Status: Slusate ") + caption),
        20000 * kSlowness);
}

QString TestRecording::recordEntry(bool choose, bool* enabled) {
    emit stationList(*m_radio)->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr;
            },
            5000))
        return QString();
    QAction* entry = menu->findChild<QAction*>(QStringLiteral("recordAction"));
    const QString text = entry && entry->isVisible() ? entry->text() : QString();
    if (enabled)
        *enabled = entry && entry->isEnabled();
    menu->close();
    if (entry && choose && entry->isEnabled())
        entry->trigger();
    return text;
}

void TestRecording::checkShown(const QString& station, bool fromSongStart) {
    const QString tip = plainToolTip(statusLabel(*m_radio)->toolTip());
    if (station.isEmpty()) {
        QVERIFY(!mark()->isVisible());
        QVERIFY2(!tip.contains(QStringLiteral("Snima se")), qPrintable(tip));
        QCOMPARE(mark()->toolTip(), QString());
        return;
    }
    const QString where = (fromSongStart ? QStringLiteral("Snima se od pocetka pjesme u ")
                                         : QStringLiteral("Snima se u ")) +
                          folderOf(station);
    QVERIFY(mark()->isVisible());
    QCOMPARE(mark()->accessibleName(), QStringLiteral("Snimanje"));
    QCOMPARE(plainToolTip(mark()->toolTip()), where);
    // Shown on one line: a short tooltip is not wrapped into a narrow block at every slash.
    const QPoint centre = mark()->rect().center();
    QHelpEvent help(QEvent::ToolTip, centre, mark()->mapToGlobal(centre));
    QApplication::sendEvent(mark(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QWidget* shownTip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            shownTip = w;
    QVERIFY(shownTip);
    QVERIFY2(shownTip->width() >= shownTip->fontMetrics().horizontalAdvance(where),
             qPrintable(QStringLiteral("%1 x %2 for %3 px of text")
                            .arg(shownTip->width())
                            .arg(shownTip->height())
                            .arg(shownTip->fontMetrics().horizontalAdvance(where))));
    QToolTip::hideText();
    QVERIFY2(tip.split(u'\n').contains(where), qPrintable(tip));
    // Beside the status text, not over it.
    QVERIFY(mark()->geometry().left() >= statusLabel(*m_radio)->geometry().right());
    QVERIFY(mark()->geometry().right() < homePageLabel(*m_radio)->geometry().left());
}

void TestRecording::nothingToRecordWhileNothingPlays() {
    ListeningSession& session = m_radio->session();
    const QString status = statusLabel(*m_radio)->text();
    bool enabled = true;
    QCOMPARE(recordEntry(true, &enabled), QStringLiteral("Snimaj"));
    QVERIFY(!enabled);
    pressCtrlR();
    QVERIFY(!session.isRecording());
    checkShown(QString());
    QCOMPARE(statusLabel(*m_radio)->text(), status);
    // Stopped: nothing on air either.
    play(QStringLiteral("Radio 1"));
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Stopped, 5000 * kSlowness);
    pressCtrlR();
    QVERIFY(!session.isRecording());
    recordEntry(false, &enabled);
    QVERIFY(!enabled);
    QVERIFY(m_radio.boxes.boxes.isEmpty());
}

void TestRecording::keyAndMenuStartAndStop_data() {
    QTest::addColumn<bool>("startByKey");
    QTest::addColumn<bool>("stopByKey");
    QTest::newRow("Ctrl+R, Ctrl+R") << true << true;
    QTest::newRow("menu, menu") << false << false;
    QTest::newRow("Ctrl+R, menu") << true << false;
    QTest::newRow("menu, Ctrl+R") << false << true;
}

void TestRecording::keyAndMenuStartAndStop() {
    QFETCH(bool, startByKey);
    QFETCH(bool, stopByKey);
    ListeningSession& session = m_radio->session();
    play(QStringLiteral("Radio 1"));
    checkShown(QString());
    const QString status = m_radio->bottomBar().statusText();
    QSignalSpy started(&session.recorder(), &StreamRecorder::fileStarted);

    if (startByKey)
        pressCtrlR();
    else
        QCOMPARE(recordEntry(true), QStringLiteral("Snimaj"));
    QVERIFY(session.isRecording());
    checkShown(QStringLiteral("Radio 1"));
    QCOMPARE(m_radio->bottomBar().statusText(), status);
    bool enabled = false;
    QCOMPARE(recordEntry(false, &enabled), QStringLiteral("Zaustavi snimanje"));
    QVERIFY(enabled);
    // It records indeed, into the station's folder.
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000 * kSlowness);
    QVERIFY(started.at(0).at(0).toString().startsWith(folderOf(QStringLiteral("Radio 1")) + u'/'));

    if (stopByKey)
        pressCtrlR();
    else
        QCOMPARE(recordEntry(true), QStringLiteral("Zaustavi snimanje"));
    QVERIFY(!session.isRecording());
    checkShown(QString());
    QCOMPARE(recordEntry(false), QStringLiteral("Snimaj"));
    QCOMPARE(m_radio->bottomBar().statusText(), status);
    QCOMPARE(session.playState(), PlayState::Playing);
    QVERIFY(m_radio.boxes.boxes.isEmpty());
}

// A song that began while the station played is held: Ctrl+R in its middle records it from its
// first byte, and the tooltip says so.
void TestRecording::fromTheSongsStart() {
    ListeningSession& session = m_radio->session();
    play(QStringLiteral("Radio 1"));
    QTest::qWait(1500); // real time: the station plays before the song begins
    QVERIFY(m_icecast.setTitle(QStringLiteral("a.mp3"), QStringLiteral("Dino Merlin - Jorgovani")));
    // Heard: the song begins, and plays on some seconds.
    QTRY_COMPARE_WITH_TIMEOUT(session.songTitle(), QStringLiteral("Dino Merlin - Jorgovani"),
                              15000 * kSlowness);
    QTest::qWait(2000); // real time: some seconds of the song pass before Ctrl+R
    QSignalSpy started(&session.recorder(), &StreamRecorder::fileStarted);
    pressCtrlR();
    QVERIFY(session.isRecording());
    checkShown(QStringLiteral("Radio 1"), true);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
    QVERIFY(
        started.at(0).at(0).toString().endsWith(QStringLiteral(" Dino Merlin - Jorgovani.mp3")));
    pressCtrlR();
    checkShown(QString());
    QVERIFY(m_icecast.setTitle(QStringLiteral("a.mp3"), QStringLiteral("Prva")));
}

void TestRecording::anotherStationAndStop() {
    ListeningSession& session = m_radio->session();
    play(QStringLiteral("Radio 1"));
    pressCtrlR();
    checkShown(QStringLiteral("Radio 1"));
    // Another station is recorded too, into its own folder.
    play(QStringLiteral("Radio 2"));
    QVERIFY(session.isRecording());
    checkShown(QStringLiteral("Radio 2"));
    // Stop ends the recording: mark and tooltip go.
    QTest::mouseClick(stopButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Stopped, 5000 * kSlowness);
    QVERIFY(!session.isRecording());
    checkShown(QString());
    QCOMPARE(recordEntry(false), QStringLiteral("Snimaj"));
    QVERIFY(m_radio.boxes.boxes.isEmpty());
}

void TestRecording::folderThatCannotBeWrittenGivesOneBox() {
    ListeningSession& session = m_radio->session();
    const ReadOnlyFolder readOnly(m_music->filePath(QStringLiteral("Lumra Radio")));
    if (!readOnly.error().isEmpty())
        QSKIP(qPrintable(readOnly.error()));
    play(QStringLiteral("Radio 1"));
    const QString status = m_radio->bottomBar().statusText();
    pressCtrlR();
    QVERIFY(session.isRecording());
    // The box comes after the mark went, not while it still says it records.
    bool markWhileBox = true;
    m_radio.boxes.whileOpen = [&] { markWhileBox = mark()->isVisible(); };
    QTRY_COMPARE_WITH_TIMEOUT(m_radio.boxes.boxes.size(), 1, 20000 * kSlowness);
    QVERIFY(!markWhileBox);
    const RecordedBox box = m_radio.boxes.boxes.first();
    QCOMPARE(box.kind, RecordedBox::Error);
    QCOMPARE(box.text, QStringLiteral("Snimanje je zaustavljeno: u folder ") +
                           folderOf(QStringLiteral("Radio 1")) +
                           QStringLiteral(" se ne moze pisati."));
    QVERIFY(!session.isRecording());
    checkShown(QString());
    // The station plays on, and no second box follows.
    QTest::qWait(2000); // negative check: no second box
    QCOMPARE(m_radio.boxes.boxes.size(), 1);
    QCOMPARE(session.playState(), PlayState::Playing);
    QCOMPARE(m_radio->bottomBar().statusText(), status);
    QCOMPARE(recordEntry(false), QStringLiteral("Snimaj"));
}

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
