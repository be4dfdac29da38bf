/*
 * Renders a parsed list file as tab-separated text or as an aligned table, and gathers warnings
 * about what the player leaves out. Both renderings take their settings from infoLines() and their
 * rows from readSectionEntries(), so they agree with each other. Text from the file goes through
 * escapeReportText() before it is joined with tabs, line ends or padding, which keeps a control
 * character in a caption from breaking a row. The caller picks the sections to print, while
 * listWarnings() goes through the whole file.
 */
#include "directory/listreport.h"

#include <algorithm>
#include <utility>

namespace {

// key points at a string literal, which lives as long as the program, so a line can be copied
// freely. value is still unescaped; the formatters escape it.
struct InfoLine {
    const char16_t* key;
    QString value;
};

// Both formats take the names and the order of the settings from here, so a field added to
// InfoSettings is printed only once it has a line in this list.
QList<InfoLine> infoLines(const IniFile& file) {
    const InfoSettings info = readInfoSettings(file);
    return {{u"Verzija", info.version},
            {u"Info", info.news},
            {u"Poruka", info.notice},
            {u"Visina", info.height},
            {u"Sirina", info.width}};
}

// Decides which sections listWarnings() stays silent about; case does not matter, so a head [info]
// counts as INFO.
bool isPlayerSection(const QString& name) {
    if (name.compare(u"INFO", Qt::CaseInsensitive) == 0)
        return true;
    return std::any_of(stationSections().begin(), stationSections().end(), [&](const QString& s) {
        // The reader folds ASCII letters only; these names are ASCII.
        return s.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QString keyLines(qsizetype count) {
    return count == 1 ? QStringLiteral("1 key line") : QStringLiteral("%1 key lines").arg(count);
}

// Fills up with blanks on the right and never cuts: "Info" at width 7 gets three, text at or past
// the width comes back unchanged. The test also keeps the number of blanks from going negative.
QString padded(const QString& text, qsizetype width) {
    return text.size() >= width ? text : text + QString(width - text.size(), u' ');
}

} // namespace

QString entryKindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::Station:
        return QStringLiteral("station");
    case EntryKind::Heading:
        return QStringLiteral("heading");
    case EntryKind::Link:
        return QStringLiteral("link");
    }
    // Reached only by a value that is none of the three enumerators.
    return {};
}

// The backslash is escaped as well so that the result stays unambiguous: a real tab becomes \x09,
// while a backslash typed in the file before "x09" becomes \x5c and cannot be mistaken for one.
QString escapeReportText(QStringView text) {
    static constexpr char16_t hex[] = u"0123456789abcdef";
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == u'\\') {
            // Two digits are enough because no character that gets here is above 0x9F. A tab,
            // 0x09, gives hex[0] and hex[9], so "\x09".
            out.append(u'\\').append(u'x').append(QChar(hex[u >> 4])).append(QChar(hex[u & 15]));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray formatListTsv(const IniFile& file, const QStringList& sections) {
    QString out;
    for (const InfoLine& line : infoLines(file)) {
        out += u"INFO\t";
        out += line.key;
        out += u'\t';
        out += escapeReportText(line.value);
        out += u'\n';
    }
    for (const QString& section : sections) {
        const QString name = escapeReportText(section);
        // The kind is one of our own fixed words and needs no escaping; caption and link come from
        // the file and do, since a tab in either would add a column.
        for (const ListEntry& entry : readSectionEntries(file, section)) {
            out += name;
            out += u'\t';
            out += entryKindName(entry.kind());
            out += u'\t';
            out += escapeReportText(entry.caption);
            out += u'\t';
            out += escapeReportText(entry.link);
            out += u'\n';
        }
    }
    return out.toUtf8();
}

QString formatListTable(const IniFile& file, const QStringList& sections) {
    // Long captions would push every link far to the right; past this width a row just
    // runs over.
    constexpr qsizetype maxCaptionWidth = 40;

    QString out = QStringLiteral("Encoding: %1\n\nINFO\n").arg(listEncodingName(file.encoding()));
    for (const InfoLine& line : infoLines(file)) {
        // Width 7 is the length of "Verzija", the longest of the five keys.
        QString text = QStringLiteral("  ") + padded(QString::fromUtf16(line.key), 7) +
                       QStringLiteral("  ") + escapeReportText(line.value);
        // An empty value would leave the padding at the end of the line: "Visina" is followed by
        // three blanks that go here. Blanks at the end of the value itself go too.
        while (text.endsWith(u' '))
            text.chop(1);
        out += text;
        out += u'\n';
    }

    struct Row {
        QString section, kind, caption, link;
    };
    // Rows are collected before any is printed, because the column widths depend on all of them.
    // They are stored escaped, so the widths are measured on the text that is printed: a tab
    // counts as four characters.
    QList<Row> rows;
    QList<std::pair<QString, qsizetype>> counts;
    for (const QString& section : sections) {
        const QList<ListEntry> entries = readSectionEntries(file, section);
        // Counted here and not from rows, so a section without entries still appears in the
        // summary with 0.
        counts.append({escapeReportText(section), entries.size()});
        for (const ListEntry& entry : entries) {
            rows.append({escapeReportText(section), entryKindName(entry.kind()),
                         escapeReportText(entry.caption), escapeReportText(entry.link)});
        }
    }
    // Both start at 7, the length of the headings "SECTION" and "CAPTION", so the heading line
    // fits even when there are no rows. Captions of 12 and 55 characters give a width of 40: the
    // long one runs over and only its own link moves right.
    qsizetype sectionWidth = 7, captionWidth = 7;
    for (const Row& row : rows) {
        sectionWidth = std::max(sectionWidth, row.section.size());
        captionWidth = std::max(captionWidth, std::min(row.caption.size(), maxCaptionWidth));
    }
    out += u'\n';
    out += padded(QStringLiteral("SECTION"), sectionWidth) + QStringLiteral("  ") +
           padded(QStringLiteral("KIND"), 7) + QStringLiteral("  ") +
           padded(QStringLiteral("CAPTION"), captionWidth) + QStringLiteral("  LINK\n");
    for (const Row& row : rows) {
        QString line = padded(row.section, sectionWidth) + QStringLiteral("  ") +
                       padded(row.kind, 7) + QStringLiteral("  ") +
                       padded(row.caption, captionWidth) + QStringLiteral("  ") + row.link;
        while (line.endsWith(u' '))
            line.chop(1);
        out += line;
        out += u'\n';
    }
    out += u'\n';
    QStringList summary;
    // An empty section name is written as "" so that its count does not stand alone in the list.
    for (const auto& [name, count] : counts)
        summary.append((name.isEmpty() ? QStringLiteral("\"\"") : name) + u' ' +
                       QString::number(count));
    // Both values go into one arg() call, which fills the places in a single pass. With chained
    // calls a "%1" or "%2" inside a section name would be taken for a place to fill.
    out += QStringLiteral("Rows: %1 (%2)\n").arg(QString::number(rows.size()), summary.join(u", "));
    return out;
}

QStringList listWarnings(const IniFile& file) {
    // Line number and message, kept apart until the end so that the sort compares numbers; as
    // text, "10" would come before "9".
    QList<std::pair<int, QString>> found;
    const auto where = [](const QString& section) {
        return section.isEmpty() ? QStringLiteral("before the first section head")
                                 : QStringLiteral("in [%1]").arg(escapeReportText(section));
    };
    for (const IniWarning& w : file.warnings()) {
        switch (w.kind) {
        case IniWarning::LineWithoutEquals:
            found.append({w.line, QStringLiteral("line without \"=\" %1 is not read: %2")
                                      .arg(where(w.section), escapeReportText(w.text))});
            break;
        case IniWarning::EmptyKey:
            found.append({w.line, QStringLiteral("empty key %1, the line is not read: %2")
                                      .arg(where(w.section), escapeReportText(w.text))});
            break;
        case IniWarning::RepeatedSection: {
            const QString head = escapeReportText(w.section);
            const QString hidden = keyLines(w.hiddenLines);
            // firstLine 0 means that the section which counts has no head of its own, so there is
            // no line to name and the message is worded differently.
            found.append(
                {w.line,
                 w.firstLine == 0
                     ? QStringLiteral("repeated section head [%1]: the lines before the first "
                                      "head are that section, %2 under this one not read")
                           .arg(head, hidden)
                     : QStringLiteral("repeated section head [%1]: only the first one (line %2) "
                                      "counts, %3 under this one not read")
                           .arg(head, QString::number(w.firstLine), hidden)});
            break;
        }
        }
    }
    // Sections without key lines give no message here, as nothing in them is lost.
    for (const IniFile::SectionInfo& s : file.sections()) {
        if (s.line == 0) {
            if (s.keyLines > 0) {
                found.append({1, QStringLiteral("%1 before the first section head, not read")
                                     .arg(keyLines(s.keyLines))});
            }
        } else if (s.keyLines > 0 && !isPlayerSection(s.name)) {
            found.append({s.line, QStringLiteral("section [%1] is not one the player reads, %2 "
                                                 "not shown")
                                      .arg(escapeReportText(s.name), keyLines(s.keyLines))});
        }
    }
    // The warnings and the sections were gathered in two passes; sorting merges them into file
    // order. It has to be stable so that messages for the same line keep the order they were found
    // in, a parser warning before a section message.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList messages;
    for (const auto& [line, text] : found)
        messages.append(QString::number(line) + QStringLiteral(": ") + text);
    return messages;
}
