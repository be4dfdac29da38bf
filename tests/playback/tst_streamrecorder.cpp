// The recorder on a playbin set up as the engine's, against a real Icecast server on
// 127.0.0.1 (scripts/streamserver.py) whose mounts change their song title on command: each
// song to a file of its own, the stream's own bytes in it (MP3 frames, Ogg pages, ADTS
// frames) that decode; names that stay inside the folder whatever the title; short songs
// dropped or kept; a full, read-only or vanished folder stops the recording, never the sound.

#include "decodedfile.h"
#include "oggpages.h"
#include "recordingplayer.h"
#include "scratchfiles.h"
#include "streamserver.h"

#include "base/songtitle.h"
#include "base/userdirs.h"
#include "playback/mediaengine.h"
#include "playback/recordingnames.h"
#include "playback/recordingwriter.h"
#include "playback/streamrecorder.h"
#include "playback/streamunits.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// Runs the recorder against mounts of one server that lives for the whole program, while init
// gives each test a fresh folder, player and recorder. A streaming test waits for sound, starts
// the recorder, changes titles on the server and follows the recorder's signals to learn the paths
// of its files. Those files are then checked by name, by a separate decoding pipeline or against
// the stream bytes the player kept. Titles outlast a test, since the mounts do. The tests of
// names, of the default folder and of joining on a frame work without a mount.
const QString Station = QStringLiteral("Radio Test");
// Icecast's burst on connect: what a new listener gets of what was sent before it came, and
// hears before any title that changed meanwhile. A small one (two seconds at 64 kbit/s)
// keeps the tests short.
constexpr int BurstBytes = 16000;
// One second more than the burst lasts: 16000 bytes at 8000 bytes a second are 2 s. After this
// wait the burst holds only sound sent since the last title change, so a new listener starts with
// that title.
constexpr int BurstSeconds = 3;

// A chain whose first logical stream is a skeleton ("fishead", a codec of no known header
// count whose pages never carry a time), then pages of another stream, as long as wanted.
QByteArray skeletonChain(qsizetype bytes) {
    QByteArray out = oggPage(1, 0, 0, true, QByteArray("fishead\0", 8) + QByteArray(56, '\0'));
    out += oggPage(2, 0, 0, true, QByteArray("\x01vorbis", 7) + QByteArray(23, '\0'));
    for (quint32 i = 1; out.size() < bytes; ++i)
        out += oggPage(2, i, qint64(i) * 1024, false, QByteArray(4000, char(i)));
    return out;
}

// The ID3v2 way to write a size: seven bits to a byte, highest byte first, the top bit clear. 300
// becomes 0, 0, 2, 44, as 2 * 128 + 44 = 300. Values need to fit in 28 bits.
QByteArray syncSafe(quint32 value) {
    const char bytes[4] = {char((value >> 21) & 0x7f), char((value >> 14) & 0x7f),
                           char((value >> 7) & 0x7f), char(value & 0x7f)};
    return QByteArray(bytes, 4);
}

// An Ogg page keeps its granule position as 64 little-endian bits from byte 6 on. Nothing is
// checked here, so a caller first makes sure with oggPageLength that a page header is there.
qint64 granuleOf(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<qint64>(bytes.constData() + at + 6);
}
// The length of the page at this offset, or 0 where no page header stands or fewer than 27 bytes
// are left. Byte 26 counts the entries of the segment table that follows, and their sum is the
// size of the data: two segments of 255 and 10 bytes give 27 + 2 + 265 = 294.
qsizetype oggPageLength(const QByteArray& bytes, qsizetype at) {
    if (bytes.size() < at + 27 || bytes.mid(at, 4) != "OggS")
        return 0;
    const int segments = uchar(bytes[at + 26]);
    qsizetype length = 27 + segments;
    for (int i = 0; i < segments && at + 27 + i < bytes.size(); ++i)
        length += uchar(bytes[at + 27 + i]);
    return length;
}

// An Ogg page with its checksum: one packet's bytes, laced in segments; continued when the
// packet goes on on the next page (its last lace 255).
QByteArray oggPage(char type, qint64 granule, quint32 sequence, const QByteArray& body,
                   bool continued) {
    QByteArray laces;
    qsizetype left = body.size();
    for (; left >= 255; left -= 255)
        laces += char(255);
    if (!continued)
        laces += char(left);
    QByteArray page("OggS\0", 5);
    page += type;
    page += QByteArray(20, '\0');
    qToLittleEndian<qint64>(granule, page.data() + 6);
    qToLittleEndian<quint32>(7, page.data() + 14);
    qToLittleEndian<quint32>(sequence, page.data() + 18);
    page += char(laces.size()) + laces + body;
    quint32 crc = 0;
    for (const char c : page) {
        crc ^= quint32(uchar(c)) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    qToLittleEndian<quint32>(crc, page.data() + 22);
    return page;
}

// What of a recording came from the stream: an MP3 or ADTS file without its ID3 tag; an Ogg
// file without the header pages repeated at its start (only a file that begins inside a
// chain has them: headersRepeated).
QByteArray streamPart(const QByteArray& file, bool ogg, bool headersRepeated,
                      QByteArray* headers = nullptr) {
    if (!ogg) {
        // A file without the tag yields nothing, which then fails the caller's check on the size
        // instead of passing as plain stream.
        if (!file.startsWith("ID3"))
            return {};
        const auto* p = reinterpret_cast<const uchar*>(file.constData());
        // The reverse of syncSafe. The size leaves out the tag's own 10-byte header: bytes 0, 0,
        // 2, 1 mean 257, so the stream begins at byte 267.
        const qsizetype size = (p[6] << 21) | (p[7] << 14) | (p[8] << 7) | p[9];
        return file.mid(10 + size);
    }
    qsizetype at = 0;
    // Vorbis header pages have granule position 0, and the first page of sound ends the run. The
    // length is tested first, so the end of the file stops the loop before granuleOf would read
    // past it.
    while (headersRepeated && oggPageLength(file, at) > 0 && granuleOf(file, at) == 0)
        at += oggPageLength(file, at);
    if (headers)
        *headers = file.left(at);
    return file.mid(at);
}

// Seconds of sound in a recording of one of the 64 kbit/s mounts so far: 8000 bytes a second.
double secondsIn(const QString& path) {
    return QFileInfo(path).size() / 8000.0;
}

} // namespace

class TestStreamRecorder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void namesFromTitles_data();
    void namesFromTitles();
    void defaultFolder_data();
    void defaultFolder();

    void joinsOnAFrameWhereverItBegins_data();
    void joinsOnAFrameWhereverItBegins();
    void oggHeadersThatNeverEndAreNotHeld();
    void oggHeadersThatNeverEndAreBounded();
    void splitsAtTitleChanges_data();
    void splitsAtTitleChanges();
    void hostileTitlesStayInsideTheFolder();
    void shortSongs_data();
    void shortSongs();
    void stopAndAnotherStationEndTheFile();
    void failureStopsRecordingNotPlayback_data();
    void failureStopsRecordingNotPlayback();

private:
    void playAndWait(const QString& mount);
    bool setTitle(const QString& mount, const QString& title) {
        return m_icecast.setTitle(mount, title);
    }

    StreamServer m_icecast;
    // Made before any player or recorder and kept until the last test is over, since creating it
    // is what starts GStreamer.
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingPlayer> m_player;
    // Attached to the playbin of m_player, so it is declared after the player and reset before it.
    std::unique_ptr<StreamRecorder> m_recorder;
    // The folder a tmpfs was mounted on, empty when there is none. cleanup reads it to know what
    // to unmount.
    QString m_mounted;
};

void TestStreamRecorder::initTestCase() {
    // The engine starts GStreamer the way the program does (its http source on libsoup 2.4).
    m_engine = std::make_unique<MediaEngine>();
    m_icecast.setBurstSize(BurstBytes);
    // The titles in UTF-8: Icecast's default (Latin-1) turns other letters into HTML entities.
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64:UTF-8"),
                              QStringLiteral("b.ogg:vorbis:64:UTF-8"),
                              QStringLiteral("c.aac:aac:64:UTF-8")}),
             qPrintable(m_icecast.error()));
    // A listener's first seconds are Icecast's burst, sent before the title changed: every
    // mount has its first song before the tests begin.
    for (const QString& mount :
         {QStringLiteral("a.mp3"), QStringLiteral("b.ogg"), QStringLiteral("c.aac")})
        QVERIFY(setTitle(mount, QStringLiteral("Song One")));
    QTest::qWait(BurstSeconds * 1000); // real time: past the burst
}

// By now cleanup has dropped the last player and recorder, so nothing still listens to the server
// or uses GStreamer.
void TestStreamRecorder::cleanupTestCase() {
    m_icecast.stop();
    m_engine.reset();
}

void TestStreamRecorder::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_player = std::make_unique<RecordingPlayer>();
    m_recorder = std::make_unique<StreamRecorder>();
    // One level below the temporary directory, so that a file which climbed out of the recorder's
    // folder by a step would still lie where filesUnder looks and be counted.
    m_recorder->setFolder(m_dir->filePath(QStringLiteral("Lumra Radio")));
    m_recorder->attach(m_player->playbin());
}

void TestStreamRecorder::cleanup() {
    m_recorder.reset();
    m_player.reset();
    if (!m_mounted.isEmpty()) {
        umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
        m_mounted.clear();
    }
    if (m_dir) {
        makeWritableAgain(m_dir->path());
        m_dir.reset();
    }
}

// Waits for the state and then for a first buffer at the sink, so that a test which goes on from
// here has a stream with sound and not just a pipeline that was told to play.
void TestStreamRecorder::playAndWait(const QString& mount) {
    m_player->play(m_icecast.url(mount));
    QTRY_VERIFY_WITH_TIMEOUT(m_player->state() == GST_STATE_PLAYING, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_player->handoffs() > 0, 10000);
}

void TestStreamRecorder::namesFromTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected"); // after the time and a blank; empty: none
    QTest::newRow("plain") << "Artist - Song"
                           << "Artist - Song";
    // The slash becomes an underscore and the dots in front go. Dots inside a name stay, as the
    // row with backslashes shows: "_.." there is no longer a step up.
    QTest::newRow("../x") << "../x"
                          << "_x";
    QTest::newRow("/etc/passwd") << "/etc/passwd"
                                 << "_etc_passwd";
    QTest::newRow("backslashes") << "..\\..\\boot.ini"
                                 << "_.._boot.ini";
    // The length is given because a plain C string would end at the NUL and the row would test
    // only "a".
    QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << "a_b";
    // Each character gets an underscore of its own; neighbours are not merged.
    QTest::newRow("control characters") << "a\x01\tb\x7f"
                                        << "a__b_";
    QTest::newRow("what Windows refuses") << "a:b*c?d\"e<f>g|h"
                                          << "a_b_c_d_e_f_g_h";
    QTest::newRow("only dots") << "...."
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks and dots around") << " . Song. . "
                                            << "Song";
    // The limit is 200 bytes of UTF-8, not 200 characters: the next row keeps 100 letters of two
    // bytes each.
    QTest::newRow("4000 bytes") << QString(4000, QLatin1Char('a'))
                                << QString(200, QLatin1Char('a'));
    // Two bytes each: the cut falls on a character.
    QTest::newRow("4000 bytes of č") << QString(2000, QChar(0x10d)) << QString(100, QChar(0x10d));
    // Four bytes, past the limit by three: left out whole.
    QTest::newRow("emoji at the limit")
        << QString(199, QLatin1Char('a')) + QString::fromUtf8("\xf0\x9f\x8e\xb5")
        << QString(199, QLatin1Char('a'));
}

void TestStreamRecorder::namesFromTitles() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    const QDateTime start(QDate(2026, 12, 21), QTime(14, 5, 33));
    const QString name = RecordingNames::fileName(start, title, QStringLiteral("mp3"));
    const QString time = QStringLiteral("2026-12-21 14.05.33");
    QCOMPARE(name, expected.isEmpty()
                       ? time + QStringLiteral(".mp3")
                       : time + QLatin1Char(' ') + expected + QStringLiteral(".mp3"));
    // 255 bytes is the usual limit of a Linux file system for one name. The longest here has 19
    // bytes of time, a blank, 200 of title and 4 of extension, 224 in all; " (2)" makes it 228.
    QVERIFY(name.toUtf8().size() <= 255);
    QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QChar(0)));
    // The number stands before the extension, so the file keeps its type.
    QCOMPARE(RecordingNames::fileName(start, title, QStringLiteral("mp3"), 2),
             QString(name).replace(QStringLiteral(".mp3"), QStringLiteral(" (2).mp3")));
    // The station's folder, by the same rule.
    const QString folder = RecordingNames::stationFolder(title);
    // A folder has no time in its name to fall back on, so a station name of which nothing is left
    // gets a fixed word.
    QCOMPARE(folder, expected.isEmpty() ? QStringLiteral("Stanica") : expected);
}

void TestStreamRecorder::defaultFolder_data() {
    QTest::addColumn<QString>("environment"); // XDG_MUSIC_DIR
    QTest::addColumn<QString>("userDirs");    // user-dirs.dirs; empty: none
    QTest::addColumn<QString>("expected");    // HOME/... as "~/..."
    QTest::newRow("nothing") << ""
                             << ""
                             << "~/Music/Lumra Radio";
    QTest::newRow("user-dirs.dirs")
        << ""
        << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Preuzimanja\"\nXDG_MUSIC_DIR=\"$HOME/Muzika\"\n"
        << "~/Muzika/Lumra Radio";
    QTest::newRow("absolute in user-dirs.dirs") << ""
                                                << "XDG_MUSIC_DIR=\"/srv/music\"\n"
                                                << "/srv/music/Lumra Radio";
    QTest::newRow("switched off: the home itself") << ""
                                                   << "XDG_MUSIC_DIR=\"$HOME/\"\n"
                                                   << "~/Music/Lumra Radio";
    QTest::newRow("environment first") << "/data/Glazba"
                                       << "XDG_MUSIC_DIR=\"$HOME/Muzika\"\n"
                                       << "/data/Glazba/Lumra Radio";
    // Not read, and said: a FIFO there held the start (nothing ever writes to it here).
    QTest::newRow("a FIFO at the name") << ""
                                        << "<fifo>"
                                        << "~/Music/Lumra Radio";
    QTest::newRow("a directory at the name") << ""
                                             << "<dir>"
                                             << "~/Music/Lumra Radio";
}

void TestStreamRecorder::defaultFolder() {
    QFETCH(QString, environment);
    QFETCH(QString, userDirs);
    QFETCH(QString, expected);
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldMusic = qgetenv("XDG_MUSIC_DIR");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    if (environment.isEmpty())
        qunsetenv("XDG_MUSIC_DIR");
    else
        qputenv("XDG_MUSIC_DIR", environment.toUtf8());
    const QString userDirsPath = home.filePath(QStringLiteral(".config/user-dirs.dirs"));
    if (userDirs == QLatin1String("<fifo>")) {
        QDir(home.path()).mkpath(QStringLiteral(".config"));
        QCOMPARE(::mkfifo(QFile::encodeName(userDirsPath).constData(), 0600), 0);
    } else if (userDirs == QLatin1String("<dir>")) {
        QVERIFY(QDir().mkpath(userDirsPath));
    } else if (!userDirs.isEmpty()) {
        QDir(home.path()).mkpath(QStringLiteral(".config"));
        QFile file(userDirsPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(userDirs.toUtf8());
    }
    const QString folder = StreamRecorder::defaultFolder();
    const QString problem = userDirsProblem();
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    if (oldMusic.isNull())
        qunsetenv("XDG_MUSIC_DIR");
    else
        qputenv("XDG_MUSIC_DIR", oldMusic);
    QCOMPARE(folder, QString(expected).replace(QStringLiteral("~"), home.path()));
    // Said before Qt and the web engine read the file on their own.
    QCOMPARE(problem.isEmpty(), !userDirs.startsWith(u'<'));
}

void TestStreamRecorder::joinsOnAFrameWhereverItBegins_data() {
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("format");
    // 300 buffers of 1024 samples, the element's default, are 307200 samples or about 7 s at 44100
    // Hz. At 64 kbit/s that is some 55000 bytes.
    const QString tone = QStringLiteral(
        "audiotestsrc num-buffers=300 wave=sine ! audio/x-raw,rate=44100,channels=2 ! ");
    // Lame resamples to 24 kHz at 64 kbit/s: MPEG-2 frames, whose data once passed for an
    // MPEG-1 header at 48 kHz, and the recording did not decode.
    QTest::newRow("MP3 as Icecast's mount")
        << tone + "lamemp3enc target=bitrate bitrate=64 cbr=true"
        << int(StreamUnits::Format::MpegAudio);
    // The caps make the parser put an ADTS header before each frame; raw AAC frames have nothing
    // by which a reader could join in the middle.
    QTest::newRow("ADTS") << tone + "avenc_aac bitrate=64000 ! aacparse ! "
                                    "audio/mpeg,mpegversion=4,stream-format=adts"
                          << int(StreamUnits::Format::Adts);
    QTest::newRow("Ogg Vorbis") << tone + "vorbisenc ! oggmux" << int(StreamUnits::Format::Ogg);
}

// A recording begins wherever the stream is when it starts, mostly inside a frame: the first
// piece a file may begin with must be a real frame (page), and from there every piece is one.
void TestStreamRecorder::joinsOnAFrameWhereverItBegins() {
    QFETCH(QString, encoder);
    QFETCH(int, format);
    const QString path = m_dir->filePath(QStringLiteral("encoded"));
    GError* raw = nullptr;
    GstElementHandle pipeline(gst_parse_launch(
        (encoder + QStringLiteral(" ! filesink location=\"%1\"").arg(path)).toUtf8().constData(),
        &raw));
    GErrorHandle error(raw);
    QVERIFY(pipeline);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBusHandle bus(gst_element_get_bus(pipeline.get()));
    GstMessageHandle done(gst_bus_timed_pop_filtered(
        bus.get(), 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    QVERIFY(done && GST_MESSAGE_TYPE(done.get()) == GST_MESSAGE_EOS);
    // Closes the file sink's file before it is read back.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    const QByteArray bytes = readAll(path);
    // The loop below reads up to byte 2999 + 12000 = 14999, so a shorter file would leave its last
    // rounds with cut pieces.
    QVERIFY(bytes.size() > 20000);

    // From the first byte: frames (pages) only, and where they begin.
    QSet<qsizetype> starts;
    qsizetype at = 0;
    StreamUnits whole{StreamUnits::Format(format)};
    // The offset is the sum of the sizes handed out so far. This holds only if feed returns every
    // byte in order, including those that belong to no frame.
    whole.feed(bytes.constData(), bytes.size(), [&](const StreamUnits::Unit& unit) {
        if (unit.boundary)
            starts.insert(at);
        at += unit.bytes.size();
    });
    QVERIFY(starts.size() > 5);
    QVERIFY(starts.contains(0));

    // Tries each offset in turn, not a sample of them. An MPEG-2 frame of 64 kbit/s at 24 kHz has
    // 192 bytes, so these 2999 starts fall on every byte position of a frame some fifteen times
    // over.
    for (qsizetype begin = 1; begin < 3000; ++begin) {
        StreamUnits units{StreamUnits::Format(format)};
        qsizetype offset = begin;
        qsizetype first = -1;
        bool stray = false;
        const QByteArray part = bytes.mid(begin, 12000);
        // In the stream's own pieces, as a network delivers them.
        for (qsizetype chunk = 0; chunk < part.size(); chunk += 1000)
            units.feed(part.constData() + chunk, qMin<qsizetype>(1000, part.size() - chunk),
                       [&](const StreamUnits::Unit& unit) {
                           if (unit.boundary && first < 0)
                               first = offset;
                           // From the first boundary on, each piece must be a boundary itself and
                           // begin where the run over the whole file found one. A header
                           // look-alike inside the data fails the second condition even when it
                           // passes the first.
                           if (first >= 0 && (!unit.boundary || !starts.contains(offset)))
                               stray = true;
                           offset += unit.bytes.size();
                       });
        QVERIFY2(
            first >= 0 && starts.contains(first) && !stray,
            qPrintable(QStringLiteral("joined at byte %1: first piece at %2%3")
                           .arg(begin)
                           .arg(first)
                           .arg(stray ? QStringLiteral(", then bytes of no frame") : QString())));
    }
}

// A Vorbis chain whose comment packet never ends (every page continues it, none has a time):
// the pages come out as the stream's, but no more than StreamUnits::MostHeaderBytes of them are
// held as the chain's headers; before the bound every page of such a stream was kept.
void TestStreamRecorder::oggHeadersThatNeverEndAreNotHeld() {
    QByteArray identification("\x01vorbis", 7);
    identification += QByteArray(23, '\0');
    qToLittleEndian<quint32>(44100, identification.data() + 12);
    QByteArray stream = oggPage(2, 0, 0, identification, false);
    const QByteArray comment = "\x03vorbis" + QByteArray(255 * 255 - 7, 'x');
    for (quint32 sequence = 1; sequence <= 40; ++sequence)
        stream += oggPage(sequence == 1 ? 0 : 1, -1, sequence,
                          sequence == 1 ? comment : QByteArray(255 * 255, 'y'), true);

    StreamUnits units{StreamUnits::Format::Ogg};
    qsizetype out = 0;
    qsizetype held = 0;
    int pages = 0;
    for (qsizetype at = 0; at < stream.size(); at += 4096)
        units.feed(stream.constData() + at, qMin<qsizetype>(4096, stream.size() - at),
                   [&](const StreamUnits::Unit& unit) {
                       out += unit.bytes.size();
                       pages += unit.boundary;
                       if (unit.header)
                           held += unit.bytes.size();
                   });
    QCOMPARE(out, stream.size());
    QCOMPARE(pages, 41);
    QVERIFY2(held <= StreamUnits::MostHeaderBytes, qPrintable(QString::number(held)));
    QVERIFY(held > 0);
    QVERIFY(units.chainHeaders().isEmpty());
}

// An Ogg chain whose headers never end (a skeleton first): the pages held as headers stop at
// the bound, the stream is not recordable and says so when a recording starts, and the recorder
// is fed no more of it while it does not record.
void TestStreamRecorder::oggHeadersThatNeverEndAreBounded() {
    const QByteArray stream = skeletonChain(3 * StreamUnits::MostHeaderBytes);
    StreamUnits units(StreamUnits::Format::Ogg);
    qsizetype headerBytes = 0;
    for (qsizetype at = 0; at < stream.size(); at += 4096)
        units.feed(stream.constData() + at, qMin<qsizetype>(4096, stream.size() - at),
                   [&](const StreamUnits::Unit& unit) {
                       if (unit.header)
                           headerBytes += unit.bytes.size();
                   });
    QVERIFY(units.headersUnbounded());
    QVERIFY(!units.wantsHeaders());
    QVERIFY(units.chainHeaders().isEmpty());
    QVERIFY(headerBytes <= StreamUnits::MostHeaderBytes);

    QMutex mutex;
    QStringList failures;
    RecordingWriter writer([&](RecordingWriter::Report report, const QString& text) {
        QMutexLocker lock(&mutex);
        if (report == RecordingWriter::Report::Failed)
            failures << text;
    });
    const auto failed = [&] {
        QMutexLocker lock(&mutex);
        return failures;
    };
    writer.streamFormat(StreamUnits::Format::Ogg, QStringLiteral("ogg"), false);
    QVERIFY(writer.wantsOggHeaders());
    // As the stream's thread hands it over: while the writer wants headers.
    for (qsizetype at = 0; at < stream.size() && writer.wantsOggHeaders(); at += 4096) {
        GstBufferHandle buffer(gst_buffer_new_memdup(
            stream.constData() + at, size_t(qMin<qsizetype>(4096, stream.size() - at))));
        writer.data(buffer.get());
        QTest::qWait(0); // the queued hand-over of each buffer runs
    }
    QTRY_VERIFY_WITH_TIMEOUT(!writer.wantsOggHeaders(), 5000);
    QVERIFY(!writer.isRecording());
    writer.start({m_dir->filePath(QStringLiteral("Lumra Radio")), Station, true,
                  RecordingWriter::ShortSeconds, nullptr});
    QTRY_COMPARE_WITH_TIMEOUT(failed().size(), 1, 5000);
    QVERIFY2(failed().first().contains(QStringLiteral("se ne moze snimiti (Ogg bez potpunih "
                                                      "zaglavlja)")),
             qPrintable(failed().first()));
    QVERIFY(filesUnder(m_dir->path()).isEmpty());
}

void TestStreamRecorder::splitsAtTitleChanges_data() {
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QString>("extension");
    QTest::newRow("MP3") << "a.mp3"
                         << "mp3";
    // Icecast starts a new Ogg chain, with the title in its comments, for every title.
    QTest::newRow("Ogg Vorbis") << "b.ogg"
                                << "ogg";
    QTest::newRow("AAC (ADTS)") << "c.aac"
                                << "aac";
}

void TestStreamRecorder::splitsAtTitleChanges() {
    QFETCH(QString, mount);
    QFETCH(QString, extension);
    const bool ogg = extension == QLatin1String("ogg");
    const QStringList songs{QStringLiteral("Song One"), QStringLiteral("Pjesma Dva (čćšžđ)"),
                            QStringLiteral("Song Three")};
    m_recorder->setKeepShortRecordings(true);
    QSignalSpy started(m_recorder.get(), &StreamRecorder::fileStarted);
    QSignalSpy saved(m_recorder.get(), &StreamRecorder::fileSaved);
    QSignalSpy failed(m_recorder.get(), &StreamRecorder::failed);
    playAndWait(mount); // songs[0] is on air since initTestCase
    QTest::qWait(1500); // real time: past the burst and the first title
    m_recorder->start(Station);
    QVERIFY(m_recorder->isRecording());
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
    // Each song has a few seconds of sound in its file before the next title comes.
    const auto someSound = [&] { return secondsIn(started.last().at(0).toString()) > 3; };
    for (int i = 1; i < songs.size(); ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(someSound(), 15000);
        QVERIFY(setTitle(mount, songs[i]));
        // It comes after what the player holds of Icecast's burst.
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), i + 1, 30000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(someSound(), 15000);
    m_recorder->stop();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), songs.size(), 10000);
    QCOMPARE(failed.size(), 0);

    const QString folder = m_recorder->folder() + QLatin1Char('/') + Station;
    const QStringList files = filesUnder(m_dir->path());
    QCOMPARE(files.size(), songs.size());
    const QByteArray stream = m_player->stream();
    qsizetype next = -1;
    for (int i = 0; i < songs.size(); ++i) {
        const QString path = saved.at(i).at(0).toString();
        QCOMPARE(path, started.at(i).at(0).toString());
        QCOMPARE(QFileInfo(path).absolutePath(), folder);
        const QRegularExpression name(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d ") +
            QRegularExpression::escape(songs[i]) + QStringLiteral("\\.") + extension +
            QLatin1Char('$'));
        QVERIFY2(name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));

        // The stream's own bytes, one song after the other without a byte lost or doubled (an
        // Ogg file's header pages carry the recording's tags: the stream's own are between).
        const QByteArray file = readAll(path);
        QByteArray headers;
        const QByteArray part = streamPart(file, ogg, ogg || i == 0, &headers);
        QVERIFY2(part.size() > 4000, qPrintable(QString::number(part.size())));
        // (A steady tone repeats its frames: looked for from where the song before ended.)
        const qsizetype at = stream.indexOf(part, qMax<qsizetype>(next, 0));
        QVERIFY2(at >= 0, "the recording is not a piece of the stream");
        if (i > 0) {
            qsizetype chainHeaders = next;
            while (ogg && chainHeaders < at && oggPageLength(stream, chainHeaders) > 0 &&
                   granuleOf(stream, chainHeaders) == 0)
                chainHeaders += oggPageLength(stream, chainHeaders);
            QCOMPARE(at, chainHeaders);
        }
        next = at + part.size();
        if (ogg && i == 0) {
            // Begun inside a chain: its header pages come first, the stream's own (the comments
            // with the recording's tags: the identification page as it came).
            QVERIFY(!headers.isEmpty());
            QVERIFY(stream.indexOf(headers.left(oggPageLength(headers, 0))) >= 0);
        }
        const Decoded decoded = decode(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        QVERIFY2(decoded.seconds > 1.5, qPrintable(QStringLiteral("%1: %2 bytes, %3 s")
                                                       .arg(path)
                                                       .arg(file.size())
                                                       .arg(decoded.seconds)));
        if (extension == QLatin1String("aac")) {
            // GStreamer skips an ID3 tag before ADTS frames without reading it (other players
            // read it): the title frame as written.
            const QByteArray title = songs[i].toUtf8();
            QVERIFY(file.left(200).contains("TIT2" + syncSafe(title.size() + 1) +
                                            QByteArray(2, '\0') + '\x03' + title));
        } else {
            QCOMPARE(decoded.title, songs[i]);
        }
    }
}

void TestStreamRecorder::hostileTitlesStayInsideTheFolder() {
    const QStringList titles{QStringLiteral("../x"), QStringLiteral("/etc/passwd"),
                             QStringLiteral("...."), QStringLiteral("..\\..\\x:y*?\"<>|"),
                             // The longest Icecast's admin call takes (4,000 bytes: the
                             // names table)
                             QString(3000, QLatin1Char('z'))};
    m_recorder->setKeepShortRecordings(true);
    QSignalSpy started(m_recorder.get(), &StreamRecorder::fileStarted);
    QSignalSpy saved(m_recorder.get(), &StreamRecorder::fileSaved);
    QVERIFY(setTitle(QStringLiteral("a.mp3"), QStringLiteral("First")));
    QTest::qWait(BurstSeconds * 1000); // real time: past the burst
    playAndWait(QStringLiteral("a.mp3"));
    // A name taken already (for each second the first file may begin in) gets " (2)".
    const QString station = QStringLiteral("../../Radio/..");
    const QString folder = m_recorder->folder() + QStringLiteral("/_.._Radio_");
    QVERIFY(QDir().mkpath(folder));
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 20; ++s) {
        QFile taken(folder + QLatin1Char('/') +
                    RecordingNames::fileName(now.addSecs(s), QStringLiteral("First"),
                                             QStringLiteral("mp3")));
        QVERIFY(taken.open(QIODevice::WriteOnly));
    }
    m_recorder->start(station);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
    for (int i = 0; i < titles.size(); ++i) {
        QTest::qWait(1500); // real time: sound for the song before
        QVERIFY(setTitle(QStringLiteral("a.mp3"), titles[i]));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), i + 2, 30000);
    }
    QTest::qWait(1500); // real time: sound for the last song
    m_recorder->stop();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), titles.size() + 1, 10000);
    QVERIFY(QFileInfo(saved.at(0).at(0).toString()).fileName().endsWith(" First (2).mp3"));
    const QStringList files = filesUnder(m_dir->path());
    QCOMPARE(files.size(), 20 + titles.size() + 1);
    for (const QString& path : files) {
        QCOMPARE(QFileInfo(path).absolutePath(), folder);
        QVERIFY2(QFileInfo(path).fileName().toUtf8().size() <= 255, qPrintable(path));
        QVERIFY(!QFileInfo(path).fileName().startsWith(QLatin1Char('.')));
    }
    // The long title is in the file's tag as it came in: cut to the bound of a song's title.
    const QByteArray last = readAll(saved.last().at(0).toString());
    QVERIFY(last.left(8192).contains(QByteArray(SongTitleLongest, 'z')));
    QVERIFY(!last.left(8192).contains(QByteArray(SongTitleLongest + 1, 'z')));
}

void TestStreamRecorder::shortSongs_data() {
    QTest::addColumn<bool>("keep");
    QTest::newRow("dropped (the default)") << false;
    QTest::newRow("kept") << true;
}

void TestStreamRecorder::shortSongs() {
    QFETCH(bool, keep);
    // The README's limit is 30 s; here it is a few seconds, so that the test waits for seconds
    // of sound in the file rather than half a minute.
    QCOMPARE(RecordingWriter::Settings().shortSeconds, 30);
    constexpr int Short = 5;
    m_recorder->setShortSongSeconds(Short);
    if (keep)
        m_recorder->setKeepShortRecordings(true);
    QCOMPARE(m_recorder->keepShortRecordings(), keep);
    QSignalSpy saved(m_recorder.get(), &StreamRecorder::fileSaved);
    QSignalSpy dropped(m_recorder.get(), &StreamRecorder::fileDropped);
    QSignalSpy started(m_recorder.get(), &StreamRecorder::fileStarted);
    QVERIFY(setTitle(QStringLiteral("a.mp3"), QStringLiteral("Long Song")));
    QTest::qWait(BurstSeconds * 1000); // real time: past the burst
    playAndWait(QStringLiteral("a.mp3"));
    m_recorder->start(Station);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(secondsIn(started.at(0).at(0).toString()) > Short + 1, 30000);
    QVERIFY(setTitle(QStringLiteral("a.mp3"), QStringLiteral("Jingle")));
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(secondsIn(started.at(1).at(0).toString()) > 1, 10000);
    m_recorder->stop();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size() + dropped.size(), 2, 10000);
    QVERIFY(saved.at(0).at(0).toString().endsWith(QStringLiteral(" Long Song.mp3")));
    QVERIFY(QFileInfo::exists(saved.at(0).at(0).toString()));
    const QString jingle = (keep ? saved.at(1) : dropped.at(0)).at(0).toString();
    QVERIFY(jingle.endsWith(QStringLiteral(" Jingle.mp3")));
    QCOMPARE(QFileInfo::exists(jingle), keep);
    QCOMPARE(filesUnder(m_dir->path()).size(), keep ? 2 : 1);
}

void TestStreamRecorder::stopAndAnotherStationEndTheFile() {
    m_recorder->setKeepShortRecordings(true);
    QSignalSpy started(m_recorder.get(), &StreamRecorder::fileStarted);
    QSignalSpy saved(m_recorder.get(), &StreamRecorder::fileSaved);
    playAndWait(QStringLiteral("a.mp3"));
    m_recorder->start(QStringLiteral("Radio One"));
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
    QTest::qWait(2000); // real time: sound in the first file
    // Another station, as the engine switches: the file ends whole when the old stream goes,
    // and the new stream is recorded into its own station's folder.
    m_recorder->setStation(QStringLiteral("Radio Two"));
    m_player->play(m_icecast.url(QStringLiteral("b.ogg")));
    QTRY_VERIFY_WITH_TIMEOUT(saved.size() >= 1, 10000);
    QCOMPARE(saved.at(0).at(0).toString(), started.at(0).at(0).toString());
    QVERIFY(saved.at(0).at(0).toString().contains(QStringLiteral("/Radio One/")));
    QTRY_VERIFY_WITH_TIMEOUT(started.last().at(0).toString().endsWith(".ogg"), 15000);
    QTest::qWait(3000); // real time: sound in the second file
    // Stop as the engine stops (READY): the open file ends whole; recording stays on.
    m_player->stop();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), started.size(), 10000);
    QVERIFY(m_recorder->isRecording());
    for (int i = 0; i < saved.size(); ++i) {
        const QString path = saved.at(i).at(0).toString();
        QCOMPARE(path, started.at(i).at(0).toString());
        // (The first station may have changed its song meanwhile: more files of it.)
        QVERIFY2(path.contains(QStringLiteral("/Radio Two/")) == path.endsWith(".ogg"),
                 qPrintable(path));
        const Decoded decoded = decode(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(path + QStringLiteral(": ") + decoded.error));
        QVERIFY2(decoded.seconds > 0.5, qPrintable(path));
    }
}

void TestStreamRecorder::failureStopsRecordingNotPlayback_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder removed while recording") << "removed"
                                                    << "vise ne postoji";
    QTest::newRow("read-only folder") << "read-only"
                                      << "se ne moze pisati";
    QTest::newRow("full disk (a 96 KiB tmpfs)") << "full"
                                                << "na disku nema mjesta";
    // The folder is not there because it cannot be made: the reason, never "no longer exists".
    QTest::newRow("a folder that cannot be made (in /proc/self)")
        << "unmakeable"
        << "se ne moze napraviti (" + QString::fromLocal8Bit(strerror(ENOENT)) + ")";
}

void TestStreamRecorder::failureStopsRecordingNotPlayback() {
    QFETCH(QString, how);
    QFETCH(QString, message);
    if (how == QLatin1String("unmakeable"))
        m_recorder->setFolder(QStringLiteral("/proc/self/Lumra Radio"));
    const QString folder = m_recorder->folder();
    QVERIFY(how == QLatin1String("unmakeable") || QDir().mkpath(folder));
    const bool root = geteuid() == 0;
    if (how == QLatin1String("full") || (how == QLatin1String("read-only") && root)) {
        if (!root)
            QSKIP("a full disk needs a small tmpfs, which only root can mount");
        const QByteArray options = how == QLatin1String("full") ? "size=96k" : "ro,size=1m";
        if (mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                  options.constData()) != 0)
            QSKIP(qPrintable(QStringLiteral("no tmpfs mounted here: ") +
                             QString::fromLocal8Bit(strerror(errno))));
        m_mounted = folder;
    } else if (how == QLatin1String("read-only")) {
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    QSignalSpy failed(m_recorder.get(), &StreamRecorder::failed);
    QSignalSpy changed(m_recorder.get(), &StreamRecorder::recordingChanged);
    QSignalSpy started(m_recorder.get(), &StreamRecorder::fileStarted);
    m_recorder->setKeepShortRecordings(true);
    QVERIFY(setTitle(QStringLiteral("a.mp3"), QStringLiteral("Fills The Disk")));
    playAndWait(QStringLiteral("a.mp3"));
    m_recorder->start(Station);
    if (how == QLatin1String("removed")) {
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
        QTest::qWait(500); // real time: some bytes are written before it goes
        QVERIFY(QDir(folder).removeRecursively());
    }
    // 96 KiB at 8 KiB/s: full within some 12 s.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    const QString text = failed.at(0).at(0).toString();
    QVERIFY2(text.startsWith(QStringLiteral("Snimanje je zaustavljeno: ")) &&
                 text.contains(message),
             qPrintable(text));
    QVERIFY2(text.contains(folder), qPrintable(text));
    QVERIFY(!m_recorder->isRecording());
    QCOMPARE(changed.last().at(0).toBool(), false);
    // The sound goes on.
    const int before = m_player->handoffs();
    QTRY_VERIFY2_WITH_TIMEOUT(m_player->handoffs() > before + 10,
                              "the audio sink got no more buffers", 10000);
    QCOMPARE(m_player->state(), GST_STATE_PLAYING);
    QCOMPARE(failed.size(), 1);
}

QTEST_GUILESS_MAIN(TestStreamRecorder)
#include "tst_streamrecorder.moc"
