// The station list read once: for every list file the tests hold (the Windows profile rule
// cases, the list fixtures, the window's saved lists), every section the program or a case asks
// for gives the same rows from the directory as a read of the file by that name; and the typed
// fields a row keeps beyond them. No window.

#include "directory/inifile.h"
#include "directory/listfile.h"
#include "directory/stationdirectory.h"
#include "profilecases.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>

namespace {

const QString FixturesDir = QStringLiteral(LUMRA_FIXTURES_DIR);

// The sections a case asks for, as the reader's text (the case's "sections:" line).
QStringList caseQueries(const QString& expectedPath, const IniFile& file) {
    QStringList queries;
    if (!QFile::exists(expectedPath))
        return queries;
    for (const QByteArray& name : caseSections(readFixture(expectedPath).split('\n').value(0))) {
        // Written back in the file's own encoding: read the name the way the file is read.
        const IniFile probe = IniFile::fromBytes((file.encoding() == ListEncoding::Windows1250
                                                      ? QByteArray()
                                                      : QByteArray("\xEF\xBB\xBF")) +
                                                 "[" + name + "]\nk=v\n");
        const QStringList names = probe.sectionNames();
        queries << (names.size() > 1 ? names[1] : QString::fromLatin1(name));
    }
    return queries;
}

QString describe(const ListEntry& e) {
    return e.caption + u'\t' + e.link + u'\t' + QString::number(e.icon) + u'\t' + e.comment;
}

QStringList described(const QList<ListEntry>& entries) {
    QStringList out;
    for (const ListEntry& e : entries)
        out << describe(e);
    return out;
}

} // namespace

class StationDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void sameRowsAsAReadOfTheFile_data();
    void sameRowsAsAReadOfTheFile();
    void typedFields_data();
    void typedFields();
    void linksInAnotherCase();
    void nothingIsCutToALength();
    void noList();
};

void StationDirectoryTest::sameRowsAsAReadOfTheFile_data() {
    QTest::addColumn<QString>("path");
    const QDir cases(FixturesDir + QStringLiteral("/profile-rules/cases"));
    for (const QString& name : cases.entryList({QStringLiteral("*.ini")}, QDir::Files))
        QTest::newRow(qPrintable(QStringLiteral("profile rule ") + name)) << cases.filePath(name);
    for (const char* fixture : {"listfile/info-utf8.lst", "listfile/stations-cp1250.lst",
                                "window/all-sections.dat", "window/missing-sections.dat"})
        QTest::newRow(fixture) << FixturesDir + u'/' + QLatin1String(fixture);
}

void StationDirectoryTest::sameRowsAsAReadOfTheFile() {
    QFETCH(QString, path);
    const IniFile file = IniFile::fromBytes(readFixture(path));
    const StationDirectory directory = StationDirectory::fromFile(file);
    QVERIFY(directory.isAvailable());

    // The program's nine, the same in other cases (with blanks or non-ASCII letters they are
    // other sections); every head of the file, what the case asks for and a section no file
    // has: those are no station sections and give nothing.
    QStringList queries = stationSections();
    for (const QString& s : stationSections())
        queries << s.toLower() << s.toUpper() << u' ' + s << s + QChar(0x00C9);
    queries << file.sectionNames() << QStringLiteral("INFO") << QStringLiteral("nema");
    QString expected = path;
    expected.replace(QStringLiteral(".ini"), QStringLiteral(".expected"));
    queries << caseQueries(expected, file);
    const auto isStationSection = [](const QString& name) {
        return std::any_of(
            stationSections().cbegin(), stationSections().cend(),
            [&](const QString& s) { return s.compare(name, Qt::CaseInsensitive) == 0; });
    };

    qsizetype nine = 0;
    for (const QString& section : queries) {
        const QList<ListEntry> read =
            isStationSection(section) ? readSectionEntries(file, section) : QList<ListEntry>();
        QCOMPARE(described(directory.sectionEntries(section)), described(read));
        // The typed rows say the same.
        const QList<Station> stations = directory.stations(section);
        QCOMPARE(stations.size(), read.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            QCOMPARE(stations[i].kind, read[i].kind());
            QCOMPARE(stations[i].icon(), read[i].icon);
        }
    }
    for (const QString& section : stationSections())
        nine += readSectionEntries(file, section).size();
    QCOMPARE(directory.size(), nine);
    const InfoSettings info = readInfoSettings(file);
    QCOMPARE(directory.info().version, info.version);
    QCOMPARE(directory.info().news, info.news);
    QCOMPARE(directory.info().notice, info.notice);
    QCOMPARE(directory.info().height, info.height);
    QCOMPARE(directory.info().width, info.width);
}

void StationDirectoryTest::typedFields_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("section");
    // section, caption, link, comment, kind (s station, h heading, l link), one row each.
    QTest::addColumn<QStringList>("rows");
    const QString bullet = QStringLiteral("\u2022 ");
    QTest::newRow("station, comment after the bar, '#' read as '='")
        << QByteArray("[BiH]\nRadio 1=http://a/?x#1&y#2|MP3 128 | stereo\n") << "BiH"
        << QStringList{"BiH|Radio 1|http://a/?x=1&y=2|MP3 128 | stereo|s"};
    QTest::newRow("comment ends at the value's next '=', a '#' in it stays")
        << QByteArray("[BiH]\nR=http://a/s|x#y=z\n") << "BiH"
        << QStringList{"BiH|R|http://a/s|x#y|s"};
    QTest::newRow("heading keeps its link, link row from its marker")
        << QByteArray("[CG]\n\xA4 Naslov=http://h/\n\x95Web=https://w/\n") << "CG"
        << QStringList{u"CG|\u00A4 Naslov|http://h/||h"_qs, u"CG|\u2022Web|https://w/||l"_qs};
    QTest::newRow("LINKS: every row a web link with the prefix")
        << QByteArray("[LINKS]\nHome=https://h/|start\n") << "LINKS"
        << QStringList{"LINKS|" + bullet + "Home|https://h/|start|l"};
    QTest::newRow("a head in another case is the program's section")
        << QByteArray("[bih]\nR=http://r/\n") << "BiH" << QStringList{"BiH|R|http://r/||s"};
    QTest::newRow("the same caption twice: two rows, each its own link")
        << QByteArray("[SRB]\nR=http://1/\nR=http://2/\n") << "srb"
        << QStringList{"SRB|R|http://1/||s", "SRB|R|http://2/||s"};
    QTest::newRow("only the first of two heads counts")
        << QByteArray("[MK]\nA=http://a/\n[MK]\nB=http://b/\n") << "MK"
        << QStringList{"MK|A|http://a/||s"};
}

void StationDirectoryTest::typedFields() {
    QFETCH(QByteArray, list);
    QFETCH(QString, section);
    QFETCH(QStringList, rows);
    const StationDirectory directory = StationDirectory::fromFile(IniFile::fromBytes(list));
    QStringList got;
    for (const Station& s : directory.stations(section)) {
        const char kind = s.kind == EntryKind::Heading ? 'h'
                          : s.kind == EntryKind::Link  ? 'l'
                                                       : 's';
        got << QStringList{s.section, s.caption, s.link, s.comment, QString(QLatin1Char(kind))}
                   .join(u'|');
    }
    QCOMPARE(got, rows);
}

void StationDirectoryTest::linksInAnotherCase() {
    // Read by "links", the file's LINKS gives its captions without the prefix: so does the list.
    const StationDirectory directory =
        StationDirectory::fromFile(IniFile::fromBytes("[LINKS]\nHome=https://h/\n\x95W=x\n"));
    const QList<Station> lower = directory.stations(QStringLiteral("links"));
    QCOMPARE(lower.size(), 2);
    QCOMPARE(lower[0].caption, QStringLiteral("Home"));
    QCOMPARE(lower[0].kind, EntryKind::Station);
    QCOMPARE(lower[1].kind, EntryKind::Link);
    QCOMPARE(directory.stations(QStringLiteral("LINKS"))[0].caption, QStringLiteral("\u2022 Home"));
}

void StationDirectoryTest::nothingIsCutToALength() {
    // The profile functions' buffers (16384 bytes of key names a section, 2047 characters a
    // value) cut nothing here, as in the reader.
    QByteArray list = "[OSTALI]\n";
    for (int i = 0; i < 3000; ++i)
        list += "Radio broj " + QByteArray::number(i) + "=http://r/" + QByteArray(3000, 'a') + "\n";
    const IniFile file = IniFile::fromBytes(list);
    const StationDirectory directory = StationDirectory::fromFile(file);
    const QList<Station> rows = directory.stations(QStringLiteral("OSTALI"));
    QCOMPARE(rows.size(), 3000);
    QCOMPARE(rows.last().caption, QStringLiteral("Radio broj 2999"));
    QCOMPARE(rows.last().link.size(), 9 + 3000);
    QCOMPARE(described(directory.sectionEntries(QStringLiteral("OSTALI"))),
             described(readSectionEntries(file, QStringLiteral("OSTALI"))));
}

void StationDirectoryTest::noList() {
    const StationDirectory none;
    QVERIFY(!none.isAvailable());
    QVERIFY(none.stations(QStringLiteral("BiH")).isEmpty());
    QCOMPARE(none.size(), 0);
    // An empty file is a list without stations.
    const StationDirectory empty = StationDirectory::fromFile(IniFile::fromBytes(""));
    QVERIFY(empty.isAvailable());
    QVERIFY(empty.sectionEntries(QStringLiteral("LINKS")).isEmpty());
    QVERIFY(empty.info().version.isEmpty());
}

QTEST_GUILESS_MAIN(StationDirectoryTest)
#include "tst_stationdirectory.moc"
