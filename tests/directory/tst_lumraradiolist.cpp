// lumra-radio-list as a list maintainer runs it: the built binary in a child process.

#include "childrun.h"
#include "directory/listfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// LUMRA_BINARY_DIR and LUMRA_FIXTURES_DIR must be defined by the build as string literals: they
// are joined to the text beside them before QStringLiteral sees them.
const QString kTool = QStringLiteral(LUMRA_BINARY_DIR "/src/tools/lumra-radio-list");
const QString kFixtures = QStringLiteral(LUMRA_FIXTURES_DIR "/listfile");

using Run = ChildRun;

// Each call starts a new child, so nothing carries over from one run to the next. What a case
// learns comes back in the Run alone: exitCode, out and err.
Run run(const QStringList& args) {
    return runChild(kTool, args, 30000);
}

// A file that cannot be opened reads as empty, the same as an empty file. A caller that needs the
// difference has to check for it, as tsv() does.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestLumraRadioList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tsv_data();
    void tsv();
    void namedSections_data();
    void namedSections();
    void tableAndWarnings();
    void troubleExitsWithTwo_data();
    void troubleExitsWithTwo();

private:
    // Holds the pipe and the oversized file that troubleExitsWithTwo_data() makes. It lives as
    // long as the test object, so both are still there when the rows run, and they are removed
    // with it.
    QTemporaryDir m_dir;
};

void TestLumraRadioList::initTestCase() {
    // A failure here keeps Qt Test from running the other functions, so a missing binary gives one
    // clear message and not a failure for each row.
    QVERIFY2(QFile::exists(kTool), qPrintable(kTool + " is not built"));
}

void TestLumraRadioList::tsv_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Windows-1250, CRLF, no INFO") << "stations-cp1250.lst"
                                                 << "stations-cp1250.tsv";
    QTest::newRow("UTF-8 with INFO and escapes") << "info-utf8.lst"
                                                 << "info-utf8.tsv";
}

// Compares bytes, not decoded text: a changed line end, tab or encoding in the output fails the
// row just as a changed station does.
void TestLumraRadioList::tsv() {
    QFETCH(QString, list);
    QFETCH(QString, expected);
    const Run r = run({QStringLiteral("--tsv"), kFixtures + u'/' + list});
    QCOMPARE(r.exitCode, 0);
    const QByteArray want = readAll(kFixtures + u'/' + expected);
    // Without this a missing expected file would read as empty and match a tool that printed
    // nothing.
    QVERIFY(!want.isEmpty());
    QCOMPARE(r.out, want);
    // info-utf8.lst has lines that tableAndWarnings() expects warnings for; with --tsv the same
    // list must leave stderr empty.
    QCOMPARE(r.err, QByteArray());
}

void TestLumraRadioList::namedSections_data() {
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<QByteArray>("rows"); // after the five INFO lines

    // The bullet is expected as its UTF-8 bytes (e2 80 a2) although the list is the Windows-1250
    // one: the output's encoding does not follow the list's.
    QTest::newRow("given order, not file order")
        << QStringList{"OSTALI", "LINKS"}
        << QByteArray(
               "OSTALI\tstation\tRadio Ostali\thttp://stream.example/o\n"
               "LINKS\tlink\t\xe2\x80\xa2 Home\thttp://www.lumra-radio.example/\n"
               "LINKS\tlink\t\xe2\x80\xa2 Forum\thttp://forum.lumra-radio.example/?a=1&b=2\n");
    // Spelled as asked; the prefix only for the name LINKS itself.
    QTest::newRow("small letters")
        << QStringList{"links"}
        << QByteArray("links\tstation\tHome\thttp://www.lumra-radio.example/\n"
                      "links\tstation\tForum\thttp://forum.lumra-radio.example/?a=1&b=2\n");
    // Neither name is an error: the run still ends with 0 and prints the INFO lines alone.
    QTest::newRow("a section the file lacks, and an empty one")
        << QStringList{"Nema", "CG"} << QByteArray();
}

void TestLumraRadioList::namedSections() {
    QFETCH(QStringList, sections);
    QFETCH(QByteArray, rows);
    // The first argument after the option is the list, those after it are section names, so the
    // names have to be appended last.
    const Run r =
        run(QStringList{QStringLiteral("--tsv"), kFixtures + "/stations-cp1250.lst"} + sections);
    QCOMPARE(r.exitCode, 0);
    // The INFO lines come first although no row asks for INFO, and a key without a value still has
    // its second tab.
    QCOMPARE(r.out, QByteArray("INFO\tVerzija\t\nINFO\tInfo\t\nINFO\tPoruka\t\nINFO\tVisina\t\n"
                               "INFO\tSirina\t\n") +
                        rows);
}

// Runs without --tsv: the table goes to stdout and the complaints about the list to stderr. Such
// complaints are no failure, so the exit code stays 0.
void TestLumraRadioList::tableAndWarnings() {
    const QString list = kFixtures + QStringLiteral("/info-utf8.lst");
    const Run r = run({list});
    QCOMPARE(r.exitCode, 0);
    const QString out = QString::fromUtf8(r.out);
    QVERIFY2(out.contains(QStringLiteral("Encoding: UTF-8")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("  Visina   $258\n")), qPrintable(out));
    // " +" leaves the column widths free, while the line breaks at both ends make the match one
    // whole row with nothing before or after it.
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral(
                 "\nBiH +station +Radio Čaršija +http://stream\\.example/čaršija\n"))),
             qPrintable(out));
    // The text stops after BiH, so sections added behind it do not break the test. The counts
    // shown already make up the total: 1 + 0 + 2 = 3.
    QVERIFY2(out.contains(QStringLiteral("Rows: 3 (LINKS 1, Lumra 0, BiH 2,")), qPrintable(out));
    // Each warning starts with the program's name, the path as it was given and the line number,
    // so the path here must be the very string passed to run().
    const QString prefix = QStringLiteral("lumra-radio-list: ") + list + u':';
    // In the order of the list's lines. [bih] counts as a repeat of [BiH], so section heads are
    // matched without regard to case.
    const QStringList expected{
        prefix + "12: line without \"=\" in [BiH] is not read: a line without equals",
        prefix + "13: empty key in [BiH], the line is not read: =x",
        prefix + "14: repeated section head [bih]: only the first one (line 9) counts, 1 key "
                 "line under this one not read",
        prefix + "16: section [Extra] is not one the player reads, 1 key line not shown",
    };
    // The whole list is compared, so one warning too many fails as well as one missing.
    // SkipEmptyParts drops the empty piece behind the last line break.
    QCOMPARE(QString::fromUtf8(r.err).split(u'\n', Qt::SkipEmptyParts), expected);
}

// The message column is a part of what stderr must contain, so a row can leave out what varies,
// such as the system's reason for not reading a directory.
void TestLumraRadioList::troubleExitsWithTwo_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QStringList{"--tsv", "/nonexistent/lista.dat"}
                                  << "cannot read /nonexistent/lista.dat: No such file";
    QTest::newRow("directory") << QStringList{QStringLiteral(LUMRA_FIXTURES_DIR)}
                               << "cannot read " LUMRA_FIXTURES_DIR;
    QTest::newRow("no file") << QStringList{} << "usage: lumra-radio-list";
    QTest::newRow("unknown option")
        << QStringList{"--json", kFixtures + "/info-utf8.lst"} << "unknown option --json";

    // Not a list a player could download: refused before it is read, so neither an endless
    // device nor a huge file is held in memory, and a pipe without a writer does not block.
    QTest::newRow("endless device")
        << QStringList{"/dev/zero"} << "cannot read /dev/zero: not a regular file";
    QTest::newRow("endless device, checked")
        << QStringList{"--check", "/dev/zero"} << "cannot read /dev/zero: not a regular file";
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    // A pipe that is already there will do as well, so a failed mkfifo() counts only if the path
    // does not exist.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 || QFile::exists(fifo));
    QTest::newRow("pipe without a writer")
        << QStringList{"--tsv", fifo} << "cannot read " + fifo + ": not a regular file";
    // Starts with a proper section and station, so that its size is the only thing to refuse it
    // for.
    const QString huge = m_dir.filePath(QStringLiteral("huge.txt"));
    QFile hugeFile(huge);
    // Sparse: one byte more than a list may have, without writing it.
    QVERIFY(hugeFile.open(QIODevice::WriteOnly) && hugeFile.write("[BiH]\nA=http://a/\n") > 0 &&
            hugeFile.resize(MaxListBytes + 1));
    hugeFile.close();
    // The limit is shown in whole MiB by integer division; the byte count before it is the file's
    // exact size, one above the limit.
    QTest::newRow("larger than a list may be")
        << QStringList{huge}
        << "cannot read " + huge + ": " + QString::number(MaxListBytes + 1) +
               " bytes, more than a list file may have (" +
               QString::number(MaxListBytes / (1024 * 1024)) + " MiB)";
    QTest::newRow("larger than a list may be, checked")
        << QStringList{"--check", huge}
        << "more than a list file may have (" + QString::number(MaxListBytes / (1024 * 1024)) +
               " MiB)";

    // The check's own options.
    QTest::newRow("jobs without check") << QStringList{"--jobs", "2", kFixtures + "/info-utf8.lst"}
                                        << "--jobs and --timeout belong to --check";
    // 0 is the first value below the range of 1 to 256.
    QTest::newRow("no jobs") << QStringList{"--check", "--jobs", "0", kFixtures + "/info-utf8.lst"}
                             << "--jobs takes a whole number from 1 to 256";
    // Also covers the spelling with "=", where option and value are one argument.
    QTest::newRow("jobs not a number")
        << QStringList{"--check", "--jobs=many", kFixtures + "/info-utf8.lst"}
        << "--jobs takes a whole number";
    QTest::newRow("timeout of nothing")
        << QStringList{"--check", "--timeout", "0", kFixtures + "/info-utf8.lst"}
        << "--timeout takes seconds above 0";
    // The option stands last, so there is no argument left to take as its value.
    QTest::newRow("timeout without a value")
        << QStringList{"--check", kFixtures + "/info-utf8.lst", "--timeout"}
        << "--timeout takes seconds above 0";
    // The address itself is of an accepted kind; only the absence of --check makes this an error.
    QTest::newRow("list server without check")
        << QStringList{"--list-server", "http://127.0.0.1:9/", kFixtures + "/info-utf8.lst"}
        << "--list-server belongs to --check";
    // Only an http or https server is ever contacted.
    QTest::newRow("list server a local file")
        << QStringList{"--check", "--list-server", "file:///etc/", kFixtures + "/info-utf8.lst"}
        << "--list-server takes the list server's http or https address";
    QTest::newRow("list server without a value")
        << QStringList{"--check", kFixtures + "/info-utf8.lst", "--list-server"}
        << "--list-server takes the list server's http or https address";
    QTest::newRow("check of a missing file") << QStringList{"--check", "/nonexistent/lista.dat"}
                                             << "cannot read /nonexistent/lista.dat: No such file";
}

// Trouble is exit code 2 with nothing on stdout, so a script that reads the rows gets no partial
// list along with the error.
void TestLumraRadioList::troubleExitsWithTwo() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
}

// No display is needed: the main function made here sets up a QCoreApplication only.
QTEST_GUILESS_MAIN(TestLumraRadioList)
#include "tst_lumraradiolist.moc"
