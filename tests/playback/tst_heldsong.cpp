// The song on air held from its first byte, against a real Icecast server on 127.0.0.1
// (scripts/streamserver.py) whose titles change on command: a recording started in the middle
// of a song is the whole song (the same bytes a recording started before the song kept), it
// decodes, and its tags carry artist, title and station; the hold keeps its bounds (time and
// bytes, made small here so that a 20-minute song and a 320 kbit/s stream take seconds) and
// lies in one nameless file of the cache folder.

#include "decodedfile.h"
#include "recordingplayer.h"
#include "streamserver.h"

#include "playback/mediaengine.h"
#include "playback/recordingnames.h"
#include "playback/streamrecorder.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString Station = QStringLiteral("Radio Test");
constexpr int BurstBytes = 16000;
// Past the burst: its bytes at 64 kbit/s (8,000 bytes a second), and half a second more.
constexpr int PastBurstMs = BurstBytes * 1000 / 8000 + 500;

// The stream's bytes of an MP3 or ADTS recording: the file without its ID3 tag.
QByteArray streamPart(const QByteArray& file) {
    if (!file.startsWith("ID3"))
        return {};
    const auto* p = reinterpret_cast<const uchar*>(file.constData());
    const qsizetype size = (p[6] << 21) | (p[7] << 14) | (p[8] << 7) | p[9];
    return file.mid(10 + size);
}

QByteArray id3Frame(const char* id, const QString& text) {
    const QByteArray body = '\x03' + text.toUtf8();
    QByteArray size(4, '\0');
    for (int i = 3, value = int(body.size()); i >= 0; --i, value >>= 7)
        size[i] = char(value & 0x7f);
    return QByteArray(id, 4) + size + QByteArray(2, '\0') + body;
}

// Descriptors of this process open on files under folder, and their targets.
QStringList openFilesUnder(const QString& folder) {
    QStringList found;
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::Files | QDir::System);
    while (it.hasNext()) {
        const QString target = QFile::symLinkTarget(it.next());
        if (target.startsWith(folder + QLatin1Char('/')))
            found << target;
    }
    return found;
}

} // namespace

class TestHeldSong : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void songParts_data();
    void songParts();
    void wholeSongFromAPressInItsMiddle_data();
    void wholeSongFromAPressInItsMiddle();
    void oggRecordingTags();
    void boundsHold_data();
    void boundsHold();

private:
    void playAndWait(const QString& mount);
    std::unique_ptr<StreamRecorder> makeRecorder(const QString& name);

    StreamServer m_icecast;
    std::unique_ptr<MediaEngine> m_engine;
    QTemporaryDir m_cache;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingPlayer> m_player;
};

void TestHeldSong::initTestCase() {
    QVERIFY(m_cache.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    m_engine = std::make_unique<MediaEngine>();
    m_icecast.setBurstSize(BurstBytes);
    QVERIFY2(m_icecast.start(
                 {QStringLiteral("a.mp3:mp3:64:UTF-8"), QStringLiteral("b.ogg:vorbis:64:UTF-8"),
                  QStringLiteral("c.aac:aac:64:UTF-8"), QStringLiteral("d.mp3:mp3:320:UTF-8")}),
             qPrintable(m_icecast.error()));
}

void TestHeldSong::cleanupTestCase() {
    m_icecast.stop();
    m_engine.reset();
}

void TestHeldSong::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_player = std::make_unique<RecordingPlayer>();
}

void TestHeldSong::cleanup() {
    m_player.reset();
    m_dir.reset();
}

std::unique_ptr<StreamRecorder> TestHeldSong::makeRecorder(const QString& name) {
    auto recorder = std::make_unique<StreamRecorder>();
    recorder->setFolder(m_dir->filePath(name));
    recorder->setKeepShortRecordings(true);
    recorder->attach(m_player->playbin());
    return recorder;
}

void TestHeldSong::playAndWait(const QString& mount) {
    m_player->play(m_icecast.url(mount));
    QTRY_VERIFY_WITH_TIMEOUT(m_player->state() == GST_STATE_PLAYING, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_player->handoffs() > 0, 10000);
}

void TestHeldSong::songParts_data() {
    QTest::addColumn<QString>("song");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::newRow("artist and title") << "Dino Merlin - Jorgovani"
                                      << "Dino Merlin"
                                      << "Jorgovani";
    QTest::newRow("two separators") << "A - B - C"
                                    << ""
                                    << "A - B - C";
    QTest::newRow("no separator") << "Jorgovani"
                                  << ""
                                  << "Jorgovani";
    QTest::newRow("nothing before") << " - Jorgovani"
                                    << ""
                                    << " - Jorgovani";
    QTest::newRow("nothing after") << "Dino Merlin - "
                                   << ""
                                   << "Dino Merlin - ";
    QTest::newRow("a hyphen in a name") << "Hari Mata-Hari - Ružmarin"
                                        << "Hari Mata-Hari"
                                        << "Ružmarin";
}

void TestHeldSong::songParts() {
    QFETCH(QString, song);
    QFETCH(QString, artist);
    QFETCH(QString, title);
    const RecordingNames::SongParts parts = RecordingNames::songParts(song);
    QCOMPARE(parts.artist, artist);
    QCOMPARE(parts.title, title);
}

void TestHeldSong::wholeSongFromAPressInItsMiddle_data() {
    QTest::addColumn<QString>("mount");
    QTest::newRow("MP3") << "a.mp3";
    QTest::newRow("AAC (ADTS)") << "c.aac";
}

// One recorder records from before the song (the reference: every song whole), the other is
// started in the song's middle: its first file must be the same song, byte for byte.
void TestHeldSong::wholeSongFromAPressInItsMiddle() {
    QFETCH(QString, mount);
    const QString song = QStringLiteral("Dino Merlin - Jorgovani (čćđšž)");
    QVERIFY(m_icecast.setTitle(mount, QStringLiteral("Before - Song")));
    QTest::qWait(PastBurstMs); // real time: past the burst
    auto reference = makeRecorder(QStringLiteral("reference"));
    auto recorder = makeRecorder(QStringLiteral("pressed"));
    QSignalSpy referenceSaved(reference.get(), &StreamRecorder::fileSaved);
    QSignalSpy started(recorder.get(), &StreamRecorder::fileStarted);
    QSignalSpy saved(recorder.get(), &StreamRecorder::fileSaved);
    QSignalSpy failed(recorder.get(), &StreamRecorder::failed);
    playAndWait(mount);
    QTest::qWait(1500); // real time: the song before plays
    reference->start(Station);
    QTest::qWait(1000); // real time: the reference holds some of it
    QElapsedTimer songClock;
    QVERIFY(m_icecast.setTitle(mount, song));
    songClock.start();
    // The player hears the new title after its buffer; the song goes on some seconds.
    QTRY_VERIFY_WITH_TIMEOUT(recorder->heldBytes() > 0 && referenceSaved.size() == 1, 15000);
    QTest::qWait(5000); // real time: the song plays some seconds before the press
    QVERIFY(recorder->heldBytes() > 5 * 8000 / 2);
    recorder->start(Station);
    QVERIFY(recorder->isRecording());
    QVERIFY(recorder->isRecordingFromSongStart());
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
    QTest::qWait(3000); // real time: and goes on after it
    QVERIFY(m_icecast.setTitle(mount, QStringLiteral("After - Song")));
    const double wallSeconds = songClock.elapsed() / 1000.0;
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(referenceSaved.size(), 2, 20000);
    recorder->stop();
    reference->stop();
    QVERIFY(!recorder->isRecordingFromSongStart());
    QCOMPARE(failed.size(), 0);

    const QString path = saved.at(0).at(0).toString();
    const QString whole = referenceSaved.at(1).at(0).toString();
    QVERIFY2(path.contains(QStringLiteral("Dino Merlin - Jorgovani (čćđšž)")), qPrintable(path));
    const QByteArray file = readAll(path);
    const QByteArray part = streamPart(file);
    QVERIFY2(part.size() > 20000, qPrintable(QString::number(part.size())));
    // The same bytes as the song recorded from before it began.
    QCOMPARE(part.size(), streamPart(readAll(whole)).size());
    QVERIFY(part == streamPart(readAll(whole)));
    // Tags: artist, title, the station as the album.
    QVERIFY(file.left(400).contains(id3Frame("TPE1", QStringLiteral("Dino Merlin"))));
    QVERIFY(file.left(400).contains(id3Frame("TIT2", QStringLiteral("Jorgovani (čćđšž)"))));
    QVERIFY(file.left(400).contains(id3Frame("TALB", Station)));

    const Decoded decoded = decode(path);
    const Decoded wholeDecoded = decode(whole);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QVERIFY2(
        qAbs(decoded.seconds - wholeDecoded.seconds) <= 1.0,
        qPrintable(
            QStringLiteral("%1 s against %2 s").arg(decoded.seconds).arg(wholeDecoded.seconds)));
    // Icecast puts a title in the stream every 16,000 bytes: two seconds at 64 kbit/s.
    QVERIFY2(
        qAbs(decoded.seconds - wallSeconds) <= 2.5,
        qPrintable(QStringLiteral("%1 s of a song of %2 s").arg(decoded.seconds).arg(wallSeconds)));
    if (mount.endsWith(QLatin1String(".mp3"))) {
        QCOMPARE(decoded.artist, QStringLiteral("Dino Merlin"));
        QCOMPARE(decoded.title, QStringLiteral("Jorgovani (čćđšž)"));
        QCOMPARE(decoded.album, Station);
    }
}

// Ogg keeps its tags in the chain's comment packet: the recording's header pages carry artist,
// title and station, laid out in as many pages as the stream's, and the file decodes whole.
void TestHeldSong::oggRecordingTags() {
    const QString mount = QStringLiteral("b.ogg");
    QVERIFY2(m_icecast.setTitle(mount, QStringLiteral("Before - Song")),
             qPrintable(m_icecast.error()));
    QTest::qWait(PastBurstMs); // real time: past the burst
    auto recorder = makeRecorder(QStringLiteral("ogg"));
    QSignalSpy saved(recorder.get(), &StreamRecorder::fileSaved);
    playAndWait(mount);
    QTest::qWait(1000); // real time: the song before plays
    recorder->start(Station);
    QVERIFY(m_icecast.setTitle(mount, QStringLiteral("Dino Merlin - Jorgovani (čćđšž)")));
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 20000); // the song before, ended by the new chain
    QTest::qWait(4000);                                // real time: the song plays on
    recorder->stop();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 2, 10000);
    const QString path = saved.at(1).at(0).toString();
    QVERIFY2(path.endsWith(QStringLiteral(" Dino Merlin - Jorgovani (čćđšž).ogg")),
             qPrintable(path));
    const Decoded decoded = decode(path);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QVERIFY2(decoded.seconds > 2, qPrintable(QString::number(decoded.seconds)));
    QCOMPARE(decoded.artist, QStringLiteral("Dino Merlin"));
    QCOMPARE(decoded.title, QStringLiteral("Jorgovani (čćđšž)"));
    QCOMPARE(decoded.album, Station);
    // Page numbers run on without a gap from the headers into the stream's pages.
    const QByteArray file = readAll(path);
    quint32 expected = 0;
    for (qsizetype at = 0; at + 27 <= file.size() && file.mid(at, 4) == "OggS"; ++expected) {
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + at + 18), expected);
        const int segments = uchar(file[at + 26]);
        qsizetype length = 27 + segments;
        for (int i = 0; i < segments; ++i)
            length += uchar(file[at + 27 + i]);
        at += length;
    }
    QVERIFY(expected > 5);
}

void TestHeldSong::boundsHold_data() {
    QTest::addColumn<QString>("mount");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<double>("heldSeconds"); // what the bound keeps of the song
    // 20 minutes against a song of 8 s, as 3 s: the time bound.
    QTest::newRow("a song longer than the time bound")
        << "a.mp3" << qint64(16 * 1024 * 1024) << qint64(3000) << 3.0;
    // 16 MiB against 320 kbit/s (7 minutes), as 48,000 bytes (1.2 s): the bytes bound.
    QTest::newRow("320 kbit/s: the bytes bound")
        << "d.mp3" << qint64(48000) << qint64(20 * 60 * 1000) << 1.2;
}

void TestHeldSong::boundsHold() {
    QFETCH(QString, mount);
    QFETCH(qint64, bytes);
    QFETCH(qint64, milliseconds);
    QFETCH(double, heldSeconds);
    auto recorder = makeRecorder(QStringLiteral("bounded"));
    recorder->setHoldLimits(bytes, milliseconds);
    QSignalSpy saved(recorder.get(), &StreamRecorder::fileSaved);
    QVERIFY(m_icecast.setTitle(mount, QStringLiteral("Before - Song")));
    QTest::qWait(PastBurstMs); // real time: past the burst
    playAndWait(mount);
    QTest::qWait(1500); // real time: the song before plays
    QVERIFY(m_icecast.setTitle(mount, QStringLiteral("Long - Song")));
    QTRY_VERIFY_WITH_TIMEOUT(recorder->heldBytes() > 0, 15000);
    QTest::qWait(6000); // real time: past either bound (3 s; 48,000 bytes)
    // Within the bound (what a buffer or two of the stream may add while queued).
    QVERIFY2(recorder->heldBytes() <= bytes + 16 * 1024,
             qPrintable(QString::number(recorder->heldBytes())));
    // One file, without a name, in the cache folder.
    const QString cache = m_cache.path() + QStringLiteral("/lumra-radio");
    QCOMPARE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                   QDir::System),
             QStringList());
    const QStringList open = openFilesUnder(cache);
    QCOMPARE(open.size(), 1);
    QVERIFY2(open.first().endsWith(QLatin1String("(deleted)")), qPrintable(open.first()));

    recorder->start(Station);
    // The song's start is gone over the bound.
    QVERIFY(!recorder->isRecordingFromSongStart());
    QTest::qWait(2000); // real time: the 2 s recorded after the press
    recorder->stop();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 10000);
    const Decoded decoded = decode(saved.at(0).at(0).toString());
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QVERIFY2(decoded.seconds >= heldSeconds + 2 - 1 && decoded.seconds <= heldSeconds + 2 + 1,
             qPrintable(QStringLiteral("%1 s").arg(decoded.seconds)));
}

QTEST_GUILESS_MAIN(TestHeldSong)
#include "tst_heldsong.moc"
