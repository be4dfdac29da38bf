// The listener's state file: the volume survives a start, and a missing, broken, foreign or
// oversized file means the default level, never a failed start; a save keeps what another copy
// of the program saved meanwhile (the merge's rules, and two real processes on one file).

#include "base/safefilewriter.h"
#include "session/listenerstate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ListenerState)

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
    void mergeKeepsWhatAnotherCopySaved_data();
    void mergeKeepsWhatAnotherCopySaved();
    void twoProcessesOnOneFile();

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

namespace {
RememberedStation st(const char* name) {
    return {QString::fromLatin1(name), QStringLiteral("http://127.0.0.1/") + QLatin1String(name)};
}
using Stations = QList<RememberedStation>;
} // namespace

void TestListenerState::mergeKeepsWhatAnotherCopySaved_data() {
    // base: what this copy read; mine: what it has now; theirs: the file as another copy left it.
    QTest::addColumn<ListenerState>("base");
    QTest::addColumn<ListenerState>("mine");
    QTest::addColumn<ListenerState>("theirs");
    QTest::addColumn<ListenerState>("expected");
    ListenerState empty;
    ListenerState volume30;
    volume30.volume = 30;
    ListenerState aSaved; // the other copy made A a favourite and played it
    aSaved.favourites = {st("A")};
    aSaved.recent = {st("A")};
    ListenerState aSavedVolume30 = aSaved;
    aSavedVolume30.volume = 30;
    QTest::newRow("only the volume turned here") << empty << volume30 << aSaved << aSavedVolume30;
    ListenerState bHere;
    bHere.favourites = {st("B")};
    bHere.recent = {st("B")};
    ListenerState both;
    both.favourites = {st("B"), st("A")};
    both.recent = {st("B"), st("A")};
    QTest::newRow("a favourite each") << empty << bHere << aSaved << both;
    ListenerState twoFavourites;
    twoFavourites.favourites = {st("A"), st("B")};
    ListenerState bOnly;
    bOnly.favourites = {st("B")};
    ListenerState bAndC;
    bAndC.favourites = {st("B"), st("C")};
    ListenerState twoAndC = twoFavourites;
    twoAndC.favourites.append(st("C"));
    QTest::newRow("taken out here, added there") << twoFavourites << bOnly << twoAndC << bAndC;
    ListenerState flagsHere;
    flagsHere.notifications = true;
    ListenerState theirFlags = aSaved;
    theirFlags.resumeAtStart = true;
    theirFlags.notifications = false;
    ListenerState flagsBoth = theirFlags;
    flagsBoth.notifications = true;
    QTest::newRow("each copy's own choice") << empty << flagsHere << theirFlags << flagsBoth;
    ListenerState recentBase;
    recentBase.recent = {st("A"), st("B")};
    ListenerState recentMine;
    recentMine.recent = {st("B"), st("A")}; // B played again here
    ListenerState recentTheirs;
    recentTheirs.recent = {st("C"), st("A"), st("B")};
    ListenerState recentMerged;
    recentMerged.recent = {st("B"), st("C"), st("A")};
    QTest::newRow("played here comes first")
        << recentBase << recentMine << recentTheirs << recentMerged;
}

void TestListenerState::mergeKeepsWhatAnotherCopySaved() {
    QFETCH(ListenerState, base);
    QFETCH(ListenerState, mine);
    QFETCH(ListenerState, theirs);
    QFETCH(ListenerState, expected);
    const ListenerState merged = ListenerState::merged(base, mine, theirs);
    QCOMPARE(merged.serialized(), expected.serialized());
    // Through the file: what stands there is theirs.
    QVERIFY(theirs.save());
    QVERIFY(mine.saveChanges(base));
    QCOMPARE(ListenerState::load().serialized(), expected.serialized());
}

// Two copies of the program on one home: B read the file at its start; A then makes a station a
// favourite and plays it; B turns only its volume. The favourite and the recent station stay.
void TestListenerState::twoProcessesOnOneFile() {
    QProcess copyB;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMRA_STATE_COPY"), QStringLiteral("volume:30"));
    copyB.setProcessEnvironment(environment);
    copyB.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(copyB.waitForStarted(5000));
    QVERIFY(copyB.waitForReadyRead(10000));
    QCOMPARE(copyB.readLine().trimmed(), QByteArray("read"));

    const ListenerState base = ListenerState::load();
    ListenerState mine = base;
    mine.favourites = {st("Radio Zagreb")};
    mine.recent = {st("Radio Zagreb")};
    QVERIFY(mine.saveChanges(base));

    copyB.write("save\n");
    QVERIFY(copyB.waitForFinished(10000));
    QCOMPARE(copyB.exitCode(), 0);
    const ListenerState after = ListenerState::load();
    QCOMPARE(after.volume, 30);
    QCOMPARE(after.favourites, Stations{st("Radio Zagreb")});
    QCOMPARE(after.recent, Stations{st("Radio Zagreb")});
}

namespace {
// The second copy of twoProcessesOnOneFile: reads the state, waits to be told, changes only the
// volume and saves.
int secondCopy(const QByteArray& what) {
    const ListenerState base = ListenerState::load();
    std::fputs("read\n", stdout);
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    ListenerState mine = base;
    mine.volume = what.mid(what.indexOf(':') + 1).toInt();
    return mine.saveChanges(base) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("LUMRA_STATE_COPY"))
        return secondCopy(qgetenv("LUMRA_STATE_COPY"));
    QCoreApplication app(argc, argv);
    TestListenerState test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_listenerstate.moc"
