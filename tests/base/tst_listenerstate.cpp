// The listener's state file: the volume survives a start, and a missing, broken, foreign or
// oversized file means the default level, never a failed start.

#include "base/listenerstate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Puts state files, sound and damaged, under a temporary XDG_STATE_HOME and checks which volume
// ListenerState reads back. Qt Test calls init() before each test function and each data row, so a
// case starts with an empty directory, and the state path has to follow the variable as it stands
// at that moment. A level outside 0 to 100, or none that can be read, gives 50.
class TestListenerState : public QObject {
    Q_OBJECT

private slots:
    void init();
    void levelFromTheFile_data();
    void levelFromTheFile();
    void savedLevelIsReadBack();
    void unwritableDirectoryIsNoFailure();

private:
    // Replacing the pointer in init() destroys the previous object, which removes its directory
    // with all the files of the last case.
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
    // Out of range means the default, not the nearest limit: 101 gives 50, not 100, and -5 gives
    // 50, not 0.
    QTest::newRow("above 100") << QByteArray("[General]\nVolume=101\n") << 50;
    QTest::newRow("negative") << QByteArray("[General]\nVolume=-5\n") << 50;
    QTest::newRow("not a number") << QByteArray("[General]\nVolume=glasno\n") << 50;
    QTest::newRow("no key") << QByteArray("[General]\nOther=1\n") << 50;
    // The length is passed because the bytes begin with a zero: measured as a C string they would
    // be empty and just repeat the next row.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[Gen\x00\nVol", 12) << 50;
    QTest::newRow("empty") << QByteArray("") << 50;
    // The two lines in front hold a valid level and take 20 bytes, so the file is 20 bytes over
    // LargestStateFile and its size, not its text, turns 80 into 50.
    QTest::newRow("larger than a state file")
        << QByteArray("[General]\nVolume=80\n" + QByteArray(ListenerState::LargestStateFile, ';'))
        << 50;
    QTest::newRow("a directory at the name") << QByteArray("<dir>") << 50;
}

void TestListenerState::levelFromTheFile() {
    QFETCH(QByteArray, contents);
    QFETCH(int, volume);
    const QString path = ListenerState::stateFilePath();
    // Checked before anything is written: a path kept from an earlier row, or one in the real
    // home, stops the row here.
    QVERIFY(path.startsWith(m_dir->path() + QStringLiteral("/lumra-radio/")));
    if (contents == "<dir>") {
        QVERIFY(QDir().mkpath(path));
    } else if (contents != "<none>") {
        // QFile::open() creates no directories, so the parent has to exist first.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
        file.close();
    }
    QCOMPARE(ListenerState::loadVolume(), volume);
}

void TestListenerState::savedLevelIsReadBack() {
    // Nothing exists below the fresh directory yet, so the save has to create the program's own
    // directory as well.
    QVERIFY(ListenerState::saveVolume(65));
    QCOMPARE(ListenerState::loadVolume(), 65);
    // Written whole over an older, broken one.
    QFile broken(ListenerState::stateFilePath());
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("\xff\xfe garbage");
    broken.close();
    QVERIFY(ListenerState::saveVolume(20));
    QCOMPARE(ListenerState::loadVolume(), 20);
    // Anything the save wrote beside the state file on its way has to be gone by now.
    QCOMPARE(QDir(QFileInfo(ListenerState::stateFilePath()).path()).entryList(QDir::Files),
             QStringList{QStringLiteral("lumra-radio.state")});
}

void TestListenerState::unwritableDirectoryIsNoFailure() {
    // A file where the program's directory should be.
    QFile blocker(m_dir->filePath(QStringLiteral("lumra-radio")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A directory cannot be created where a file has the name, not even by root. The save must
    // report this as false, and the load after it still gives the default.
    QVERIFY(!ListenerState::saveVolume(80));
    QCOMPARE(ListenerState::loadVolume(), 50);
}

QTEST_GUILESS_MAIN(TestListenerState)
#include "tst_listenerstate.moc"
