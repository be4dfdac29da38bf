// lumra-radio-list's output for any file: the TSV has five INFO lines and then one line per
// row the player reads, each field escaped so that tabs, line ends and control characters of
// the file cannot break a line apart, and each field reads back as the player's text.
// The table and the warnings must come out for any file too.

#include "directory/listreport.h"
#include "directory/inifile.h"
#include "directory/listfile.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

// The field as the file had it, from its escaped form; a malformed escape is a finding.
QString unescape(const QString& field) {
    QString text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        const char16_t u = c.unicode();
        FUZZ_CHECK(u >= 0x20 && !(u >= 0x7F && u <= 0x9F)); // nothing unescaped slips through
        if (c != u'\\') {
            text += c;
            continue;
        }
        FUZZ_CHECK(i + 3 < field.size());
        FUZZ_CHECK(field[i + 1] == u'x' && isHex(field[i + 2]) && isHex(field[i + 3]));
        text += QChar(char16_t(field.mid(i + 2, 2).toUInt(nullptr, 16)));
        i += 3;
    }
    return text;
}

// Text as it comes out of UTF-8 again (a lone surrogate of a UTF-16 file cannot survive).
QString throughUtf8(const QString& text) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8(text.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const IniFile file = IniFile::fromBytes(bytes);

    QStringList sections = stationSections();
    // As lumra-radio-list FILE SECTION... with the sections the file itself names.
    if (size > 0 && data[0] % 2 == 1)
        sections = file.sectionNames();

    const QByteArray tsv = formatListTsv(file, sections);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8(tsv);
    FUZZ_CHECK(!utf8.hasError());
    FUZZ_CHECK(tsv.isEmpty() || tsv.endsWith('\n'));

    QStringList lines = text.split(u'\n');
    FUZZ_CHECK(lines.takeLast().isEmpty());

    static const char* const infoKeys[] = {"Verzija", "Info", "Poruka", "Visina", "Sirina"};
    const InfoSettings info = readInfoSettings(file);
    const QString infoValues[] = {info.version, info.news, info.notice, info.height, info.width};
    FUZZ_CHECK(lines.size() >= 5);
    for (int i = 0; i < 5; ++i) {
        const QStringList fields = lines[i].split(u'\t');
        FUZZ_CHECK(fields.size() == 3);
        FUZZ_CHECK(fields[0] == u"INFO" && fields[1] == QLatin1String(infoKeys[i]));
        FUZZ_CHECK(unescape(fields[2]) == throughUtf8(infoValues[i]));
    }

    qsizetype line = 5;
    for (const QString& section : sections) {
        for (const ListEntry& row : readSectionEntries(file, section)) {
            FUZZ_CHECK(line < lines.size());
            const QStringList fields = lines[line++].split(u'\t');
            FUZZ_CHECK(fields.size() == 4);
            FUZZ_CHECK(unescape(fields[0]) == throughUtf8(section));
            FUZZ_CHECK(fields[1] == entryKindName(row.kind()));
            FUZZ_CHECK(unescape(fields[2]) == throughUtf8(row.caption));
            FUZZ_CHECK(unescape(fields[3]) == throughUtf8(row.link));
        }
    }
    FUZZ_CHECK(line == lines.size());

    (void)formatListTable(file, sections);
    for (const QString& warning : listWarnings(file)) {
        const qsizetype colon = warning.indexOf(QStringLiteral(": "));
        FUZZ_CHECK(colon > 0);
        bool number = false;
        warning.left(colon).toInt(&number);
        FUZZ_CHECK(number);
    }
    return 0;
}
