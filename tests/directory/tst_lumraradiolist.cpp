// lumra-radio-list as a list maintainer runs it: the built binary in a child process.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kTool = QStringLiteral(LUMRA_BINARY_DIR "/src/tools/lumra-radio-list");
const QString kFixtures = QStringLiteral(LUMRA_FIXTURES_DIR "/listfile");

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run run(const QStringList& args) {
    QProcess p;
    p.start(kTool, args);
    Run r;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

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
};

void TestLumraRadioList::initTestCase() {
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

void TestLumraRadioList::tsv() {
    QFETCH(QString, list);
    QFETCH(QString, expected);
    const Run r = run({QStringLiteral("--tsv"), kFixtures + u'/' + list});
    QCOMPARE(r.exitCode, 0);
    const QByteArray want = readAll(kFixtures + u'/' + expected);
    QVERIFY(!want.isEmpty());
    QCOMPARE(r.out, want);
    QCOMPARE(r.err, QByteArray());
}

void TestLumraRadioList::namedSections_data() {
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<QByteArray>("rows"); // after the five INFO lines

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
    QTest::newRow("a section the file lacks, and an empty one")
        << QStringList{"Nema", "CG"} << QByteArray();
}

void TestLumraRadioList::namedSections() {
    QFETCH(QStringList, sections);
    QFETCH(QByteArray, rows);
    const Run r =
        run(QStringList{QStringLiteral("--tsv"), kFixtures + "/stations-cp1250.lst"} + sections);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("INFO\tVerzija\t\nINFO\tInfo\t\nINFO\tPoruka\t\nINFO\tVisina\t\n"
                               "INFO\tSirina\t\n") +
                        rows);
}

void TestLumraRadioList::tableAndWarnings() {
    const QString list = kFixtures + QStringLiteral("/info-utf8.lst");
    const Run r = run({list});
    QCOMPARE(r.exitCode, 0);
    const QString out = QString::fromUtf8(r.out);
    QVERIFY2(out.contains(QStringLiteral("Encoding: UTF-8")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("  Visina   $258\n")), qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral(
                 "\nBiH +station +Radio Čaršija +http://stream\\.example/čaršija\n"))),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("Rows: 3 (LINKS 1, Lumra 0, BiH 2,")), qPrintable(out));
    const QString prefix = QStringLiteral("lumra-radio-list: ") + list + u':';
    const QStringList expected{
        prefix + "12: line without \"=\" in [BiH] is not read: a line without equals",
        prefix + "13: empty key in [BiH], the line is not read: =x",
        prefix + "14: repeated section head [bih]: only the first one (line 9) counts, 1 key "
                 "line under this one not read",
        prefix + "16: section [Extra] is not one the player reads, 1 key line not shown",
    };
    QCOMPARE(QString::fromUtf8(r.err).split(u'\n', Qt::SkipEmptyParts), expected);
}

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
}

void TestLumraRadioList::troubleExitsWithTwo() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
}

QTEST_GUILESS_MAIN(TestLumraRadioList)
#include "tst_lumraradiolist.moc"
