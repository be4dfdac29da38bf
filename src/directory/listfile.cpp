/*
 * Turns a parsed INI file into typed rows and settings. A row is built from one key line: the key
 * gives the caption, the value is cut into link and comment, and the finished caption's first
 * character decides kind and icon. Section lookup is left to IniFile, which folds ASCII case,
 * while the test for the caption prefix here is exact. The functions keep no state beyond constant
 * lists built on first use.
 */
#include "directory/listfile.h"

#include <algorithm>

QStringView extractFieldView(QStringView text, int n, QChar separator) {
    if (n < 0)
        return {};
    qsizetype start = 0;
    for (int i = 0; i < n; ++i) {
        // With "a=b=c" and n = 1, start moves to 2 and the next separator is at 3, giving "b". A
        // separator at the very end leaves start equal to the size, which sliced() still accepts
        // as an empty field.
        const qsizetype next = text.indexOf(separator, start);
        if (next < 0)
            return {};
        start = next + 1;
    }
    const qsizetype end = text.indexOf(separator, start);
    return text.sliced(start, (end < 0 ? text.size() : end) - start);
}

QString ExtractField(const QString& text, int n, QChar separator) {
    return extractFieldView(text, n, separator).toString();
}

EntryKind entryKindOf(QStringView caption) {
    if (caption.startsWith(HeadingMarker))
        return EntryKind::Heading;
    if (caption.startsWith(LinkMarker))
        return EntryKind::Link;
    return EntryKind::Station;
}

int iconOf(EntryKind kind) {
    switch (kind) {
    case EntryKind::Heading:
        return 1;
    case EntryKind::Link:
        return 2;
    case EntryKind::Station:
        break;
    }
    return 0;
}

int iconFor(QStringView caption) {
    return iconOf(entryKindOf(caption));
}

EntryKind ListEntry::kind() const {
    return entryKindOf(caption);
}

const QStringList& stationSections() {
    static const QStringList names{"LINKS", "Lumra", "BiH", "CG",    "CRO",
                                   "MK",    "SLO",   "SRB", "OSTALI"};
    return names;
}

const QStringList& categorySections() {
    static const QStringList names{"BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"};
    return names;
}

bool holdsListSections(const IniFile& file) {
    if (file.hasSection(QStringLiteral("INFO")))
        return true;
    return std::any_of(stationSections().cbegin(), stationSections().cend(),
                       [&](const QString& section) { return file.hasSection(section); });
}

QList<ListEntry> readSectionEntries(const IniFile& file, const QString& section) {
    // Case matters here though the lookup ignores it: "links" finds the same lines but gets no
    // prefix.
    const bool links = section == u"LINKS";
    QList<ListEntry> entries;
    // The line "key=value" is not built: a key never holds "=", so field 0 of the line is the
    // key and field 1 is the value up to its first "=". The "#" replacement leaves the "|"
    // where it is, so the link can be cut first.
    file.forEachLine(section, [&](QStringView key, QStringView value) {
        ListEntry entry;
        if (links) {
            entry.caption.reserve(key.size() + 2);
            entry.caption.append(LinksPrefix);
        }
        entry.caption.append(key);
        const QStringView field = extractFieldView(value, 0, u'=');
        const qsizetype bar = field.indexOf(u'|');
        // For the value "play?id#7|jazz#1=x" the field is "play?id#7|jazz#1", the link "play?id=7"
        // and the comment "jazz#1", its "#" kept.
        entry.link = (bar < 0 ? field : field.first(bar)).toString();
        entry.link.replace(u'#', u'=');
        if (bar >= 0)
            entry.comment = field.sliced(bar + 1).toString();
        // Must follow the prefix: in LINKS the bullet comes first, so even a key starting with
        // U+00A4 gets the link icon.
        entry.icon = iconFor(entry.caption);
        entries.append(std::move(entry));
    });
    return entries;
}

InfoSettings readInfoSettings(const IniFile& file) {
    const QString info = QStringLiteral("INFO");
    // Absent and empty differ: empty switches the directory off.
    static const QString absent = QStringLiteral("\x01");
    const QString directory = file.readString(info, QStringLiteral("Direktorij"), absent);
    // A null directory means the key is missing; an empty value becomes a non-null empty string,
    // so isNull() tells the two apart.
    return InfoSettings{file.readString(info, QStringLiteral("Verzija")),
                        file.readString(info, QStringLiteral("Info")),
                        file.readString(info, QStringLiteral("Poruka")),
                        file.readString(info, QStringLiteral("Visina")),
                        file.readString(info, QStringLiteral("Sirina")),
                        directory == absent   ? QString()
                        : directory.isEmpty() ? QStringLiteral("")
                                              : directory};
}
