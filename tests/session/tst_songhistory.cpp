// The song history without a window: what counts as a new song, the bound of 200, the file in
// the state folder read back at the next start, broken and foreign files, and writes gathered
// for a station that names a new title every few hundred milliseconds.

#include "base/songtitle.h"
#include "session/songhistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QDateTime At = QDateTime(QDate(2026, 12, 21), QTime(11, 40, 0));

QStringList songsOf(const SongHistory& history) {
    QStringList songs;
    for (const HeardSong& song : history.songs())
        songs << song.station + u'|' + song.song;
    return songs;
}
} // namespace

class TestSongHistory : public QObject {
    Q_OBJECT

private slots:
    void init();
    void whatIsANewSong_data();
    void whatIsANewSong();
    void keptAcrossStarts();
    void boundedTo200();
    void onlyTheEndOfALargeFileIsRead();
    void brokenAndForeignFiles_data();
    void brokenAndForeignFiles();
    void titleEverySecondIsWrittenGathered();
    void unwritableFileKeepsTheSongs();

private:
    QString path() const { return m_dir.filePath(QStringLiteral("lumra-radio/songs.tsv")); }
    QTemporaryDir m_dir;
};

void TestSongHistory::init() {
    QVERIFY(m_dir.isValid());
    qputenv("XDG_STATE_HOME", m_dir.path().toLocal8Bit());
    QDir(m_dir.filePath(QStringLiteral("lumra-radio"))).removeRecursively();
}

void TestSongHistory::whatIsANewSong_data() {
    QTest::addColumn<QStringList>("heard"); // "station|song", in order
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("two songs") << QStringList{"Radio 1|A - B", "Radio 1|C - D"}
                               << QStringList{"Radio 1|A - B", "Radio 1|C - D"};
    QTest::newRow("repeated right after: once")
        << QStringList{"Radio 1|A - B", "Radio 1|A - B", "Radio 1|A - B"}
        << QStringList{"Radio 1|A - B"};
    QTest::newRow("the same song again later counts")
        << QStringList{"Radio 1|A", "Radio 1|B", "Radio 1|A"}
        << QStringList{"Radio 1|A", "Radio 1|B", "Radio 1|A"};
    QTest::newRow("the same song on another station counts")
        << QStringList{"Radio 1|A", "Radio 2|A"} << QStringList{"Radio 1|A", "Radio 2|A"};
    QTest::newRow("an empty or blank title is no song")
        << QStringList{"Radio 1|", "Radio 1|   "} << QStringList{};
    QTest::newRow("line breaks and tabs become blanks")
        << QStringList{"Radio\t1|A\r\n-\tB  "} << QStringList{"Radio 1|A - B"};
    QTest::newRow("Windows-1250 and Cyrillic letters kept")
        << QStringList{"Radio Čačak|Zdravko Čolić - Ђурђевдан"}
        << QStringList{"Radio Čačak|Zdravko Čolić - Ђурђевдан"};
}

void TestSongHistory::whatIsANewSong() {
    QFETCH(QStringList, heard);
    QFETCH(QStringList, kept);
    SongHistory history;
    QCOMPARE(history.path(), path());
    for (const QString& one : heard)
        history.add(one.section(u'|', 0, 0), one.section(u'|', 1), At);
    QCOMPARE(songsOf(history), kept);
}

void TestSongHistory::keptAcrossStarts() {
    {
        SongHistory history;
        history.add(QStringLiteral("Radio 1"), QStringLiteral("A - B"), At);
        history.add(QStringLiteral("Radio Čačak"), QStringLiteral("Čolić - Đurđevdan"),
                    At.addSecs(200));
    } // written when it goes, before SaveDelay
    QVERIFY(QFile::exists(path()));
    SongHistory again;
    QCOMPARE(songsOf(again), (QStringList{"Radio 1|A - B", "Radio Čačak|Čolić - Đurđevdan"}));
    QCOMPARE(again.songs().at(1).time, At.addSecs(200));
    QCOMPARE(SongHistory::lineOf(again.songs().at(1)),
             QStringLiteral("2026-12-21 11:43  Radio Čačak  Čolić - Đurđevdan"));
    // The newest again after a restart is still a repeat.
    QVERIFY(!again.add(QStringLiteral("Radio Čačak"), QStringLiteral("Čolić - Đurđevdan")));
}

void TestSongHistory::boundedTo200() {
    {
        SongHistory history;
        for (int i = 0; i < 250; ++i)
            history.add(QStringLiteral("Radio 1"), QStringLiteral("Song %1").arg(i), At.addSecs(i));
        QCOMPARE(history.songs().size(), 200); // the README's "the last 200"
        QCOMPARE(history.songs().first().song, QStringLiteral("Song 50"));
        QCOMPARE(history.songs().last().song, QStringLiteral("Song 249"));
    }
    // A file that holds more (written by hand) is cut to the newest 200 too.
    QFile file(path());
    QVERIFY(file.open(QIODevice::Append));
    for (int i = 0; i < 20; ++i)
        file.write(QStringLiteral("2026-12-22T10:00:%1\tRadio 2\tMore %2\n")
                       .arg(i, 2, 10, QLatin1Char('0'))
                       .arg(i)
                       .toUtf8());
    file.close();
    SongHistory again;
    QCOMPARE(again.songs().size(), 200);
    QCOMPARE(again.songs().first().song, QStringLiteral("Song 70"));
    QCOMPARE(again.songs().last().song, QStringLiteral("More 19"));
    // A megabyte of a title is kept bounded, by the one bound of a song's title.
    again.add(QStringLiteral("Radio 1"), QString(1 << 20, u'x'));
    QCOMPARE(again.songs().last().song.size(), SongTitleLongest);
}

// Only the file's end is read: a history that another program made 4 MiB long (short lines)
// gives its newest 200 songs, as a small one does.
void TestSongHistory::onlyTheEndOfALargeFileIsRead() {
    QVERIFY(QDir().mkpath(QFileInfo(path()).path()));
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray bytes;
    int lines = 0;
    while (bytes.size() < 4 * 1024 * 1024) {
        bytes += QStringLiteral("2026-12-22T10:00:00\tR\tS%1\n").arg(lines).toUtf8();
        ++lines;
    }
    QVERIFY(file.write(bytes) == bytes.size());
    file.close();
    SongHistory history;
    QCOMPARE(history.songs().size(), SongHistory::MostSongs);
    QCOMPARE(history.songs().first().song,
             QStringLiteral("S%1").arg(lines - SongHistory::MostSongs));
    QCOMPARE(history.songs().last().song, QStringLiteral("S%1").arg(lines - 1));
    // The first line read may begin inside a line: never half a line as a song.
    for (const HeardSong& song : history.songs())
        QVERIFY2(song.station == QStringLiteral("R"), qPrintable(song.station));
}

void TestSongHistory::brokenAndForeignFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("broken lines are left out, the rest read")
        << QByteArray("nonsense\n2026-12-21T11:40:00\tRadio 1\tA\nnot-a-time\tRadio 1\tB\n"
                      "2026-12-21T11:41:00\tRadio 1\n") +
               QByteArray("\xff\xfe\x00\x01\n", 5) + QByteArray("2026-12-21T11:42:00\tRadio 2\tC\n")
        << QStringList{"Radio 1|A", "Radio 2|C"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("larger than a history can be")
        << QByteArray("2026-12-21T11:40:00\tRadio 1\tA\n") + QByteArray(5 * 1024 * 1024, 'x')
        << QStringList{};
}

void TestSongHistory::brokenAndForeignFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, kept);
    QVERIFY(QDir().mkpath(QFileInfo(path()).path()));
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    SongHistory history;
    QCOMPARE(songsOf(history), kept);
}

void TestSongHistory::titleEverySecondIsWrittenGathered() {
    // A station naming a new title every 250 ms for 6 s (24 titles): the file is written once
    // per SaveDelay (5 s), not once per title, and holds every title at the end.
    SongHistory history;
    QSignalSpy saved(&history, &SongHistory::saved);
    for (int i = 0; i < 24; ++i) {
        history.add(QStringLiteral("Brza"), QStringLiteral("Title %1").arg(i));
        QTest::qWait(250); // real time: a title every 250 ms
    }
    QVERIFY2(saved.size() >= 1 && saved.size() <= 2, qPrintable(QString::number(saved.size())));
    QVERIFY(history.save());
    SongHistory again;
    QCOMPARE(again.songs().size(), 24);
}

void TestSongHistory::unwritableFileKeepsTheSongs() {
    // A directory at the file's name: nothing written, nothing lost, no crash.
    QVERIFY(QDir().mkpath(path()));
    SongHistory history;
    QVERIFY(history.add(QStringLiteral("Radio 1"), QStringLiteral("A"), At));
    QVERIFY(!history.save());
    QCOMPARE(songsOf(history), QStringList{"Radio 1|A"});
    QVERIFY(QFileInfo(path()).isDir());
    QDir(path()).removeRecursively();
    QVERIFY(history.save()); // the next try writes it
    QVERIFY(QFileInfo(path()).isFile());
}

QTEST_GUILESS_MAIN(TestSongHistory)
#include "tst_songhistory.moc"
