// The listener's state file: the volume survives a start, and a missing, broken, foreign or
// oversized file means the default level, never a failed start.

#include "base/safefilewriter.h"
#include "session/listenerstate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

class TestListenerState : public QObject {
    Q_OBJECT

private slots:
    void init();
    void levelFromTheFile_data();
    void levelFromTheFile();
    void savedLevelIsReadBack();
    void unwritableDirectoryIsNoFailure();
    void whatStandsAtTheNameIsReplacedNotWritten_data();
    void whatStandsAtTheNameIsReplacedNotWritten();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestListenerState::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_STATE_HOME", m_dir->path().toLocal8Bit());
}

void TestListenerState::levelFromTheFile_data() {
    QTest::addColumn<QByteArray>("contents"); // "<none>": no file; "<dir>": a directory
    QTest::addColumn<int>("volume");
    QTest::newRow("no file") << QByteArray("<none>") << 50;
    QTest::newRow("saved level") << QByteArray("[General]\nVolume=70\n") << 70;
    QTest::newRow("silence") << QByteArray("[General]\nVolume=0\n") << 0;
    QTest::newRow("CRLF and blanks") << QByteArray("[General]\r\nVolume = 35 \r\n") << 35;
    QTest::newRow("above 100") << QByteArray("[General]\nVolume=101\n") << 50;
    QTest::newRow("negative") << QByteArray("[General]\nVolume=-5\n") << 50;
    QTest::newRow("not a number") << QByteArray("[General]\nVolume=glasno\n") << 50;
    QTest::newRow("no key") << QByteArray("[General]\nOther=1\n") << 50;
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[Gen\x00\nVol", 12) << 50;
    QTest::newRow("empty") << QByteArray("") << 50;
    QTest::newRow("larger than a state file")
        << QByteArray("[General]\nVolume=80\n" + QByteArray(ListenerState::LargestStateFile, ';'))
        << 50;
    QTest::newRow("a directory at the name") << QByteArray("<dir>") << 50;
}

void TestListenerState::levelFromTheFile() {
    QFETCH(QByteArray, contents);
    QFETCH(int, volume);
    const QString path = ListenerState::stateFilePath();
    QVERIFY(path.startsWith(m_dir->path() + QStringLiteral("/lumra-radio/")));
    if (contents == "<dir>") {
        QVERIFY(QDir().mkpath(path));
    } else if (contents != "<none>") {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
        file.close();
    }
    QCOMPARE(ListenerState::loadVolume(), volume);
}

void TestListenerState::savedLevelIsReadBack() {
    QVERIFY(ListenerState::saveVolume(65));
    QCOMPARE(ListenerState::loadVolume(), 65);
    // Written whole over an older, broken one.
    QFile broken(ListenerState::stateFilePath());
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("\xff\xfe garbage");
    broken.close();
    QVERIFY(ListenerState::saveVolume(20));
    QCOMPARE(ListenerState::loadVolume(), 20);
    QCOMPARE(QDir(QFileInfo(ListenerState::stateFilePath()).path()).entryList(QDir::Files),
             QStringList{QStringLiteral("lumra-radio.state")});
}

void TestListenerState::unwritableDirectoryIsNoFailure() {
    // A file where the program's directory should be.
    QFile blocker(m_dir->filePath(QStringLiteral("lumra-radio")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!ListenerState::saveVolume(80));
    QCOMPARE(ListenerState::loadVolume(), 50);
}

void TestListenerState::whatStandsAtTheNameIsReplacedNotWritten_data() {
    // What stands at the state file's name before the save. The device is the null device:
    // as root a node of the test's own (mknod), since a program that wrote through the link
    // would replace the node it points at (the old state file writer did that to /dev/null);
    // as another user /dev/null itself, whose directory that user cannot write.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("saved");
    QTest::newRow("symbolic link to a file") << "link" << true;
    QTest::newRow("dangling symbolic link") << "dangling" << true;
    QTest::newRow("symbolic link to a device (the null device)") << "device" << true;
    QTest::newRow("symbolic link to a FIFO") << "link-fifo" << true;
    QTest::newRow("FIFO: no wait for a reader") << "fifo" << true;
    QTest::newRow("directory: refused, kept with what it holds") << "directory" << false;
}

void TestListenerState::whatStandsAtTheNameIsReplacedNotWritten() {
    QFETCH(QString, kind);
    QFETCH(bool, saved);
    const QString path = ListenerState::stateFilePath();
    const QString dir = QFileInfo(path).path();
    QVERIFY(QDir().mkpath(dir));
    const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
    const QByteArray victimBytes = "a file of the user's, elsewhere\n";
    const QString fifo = m_dir->filePath(QStringLiteral("elsewhere.fifo"));
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::WriteOnly));
    QCOMPARE(victimFile.write(victimBytes), victimBytes.size());
    victimFile.close();
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString device = QStringLiteral("/dev/null");
    if (::geteuid() == 0) {
        device = m_dir->filePath(QStringLiteral("null"));
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("no device node can be made here (a container without CAP_MKNOD)");
    }
    const QByteArray deviceName = QFile::encodeName(device);
    struct stat devNull {};
    QCOMPARE(::stat(deviceName.constData(), &devNull), 0);
    QVERIFY(S_ISCHR(devNull.st_mode));

    if (kind == "link")
        QVERIFY(QFile::link(victim, path));
    else if (kind == "dangling")
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere/state")), path));
    else if (kind == "device")
        QVERIFY(QFile::link(device, path));
    else if (kind == "link-fifo")
        QVERIFY(QFile::link(fifo, path));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "directory")
        QVERIFY(QDir().mkpath(path + QStringLiteral("/kept")));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ListenerState::saveVolume(65), saved);
    QVERIFY2(clock.elapsed() < 5000, "saving waited on what stands at the name");

    struct stat now {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &now), 0);
    if (saved) {
        QVERIFY2(S_ISREG(now.st_mode), "the name holds a regular file of its own");
        QCOMPARE(ListenerState::loadVolume(), 65);
    } else {
        QVERIFY(S_ISDIR(now.st_mode));
        QVERIFY(QFileInfo(path + QStringLiteral("/kept")).isDir());
        SafeFileWriter writer(path);
        QVERIFY(!writer.write("x"));
        QVERIFY2(writer.errorText().contains(path) &&
                     writer.errorText().contains(QStringLiteral("directory")),
                 qPrintable(writer.errorText()));
    }
    // Whatever a link pointed at is as it was.
    QFile after(victim);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), victimBytes);
    struct stat fifoNow {};
    QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &fifoNow), 0);
    QVERIFY(S_ISFIFO(fifoNow.st_mode));
    struct stat devNullNow {};
    QCOMPARE(::stat(deviceName.constData(), &devNullNow), 0);
    QVERIFY(S_ISCHR(devNullNow.st_mode));
    QCOMPARE(devNullNow.st_ino, devNull.st_ino);
    // No temporary file is left beside it.
    QCOMPARE(
        QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("lumra-radio.state")});
}

QTEST_GUILESS_MAIN(TestListenerState)
#include "tst_listenerstate.moc"
