#include "directory/listfile.h"

QStringView extractFieldView(QStringView text, int n, QChar separator) {
    if (n < 0)
        return {};
    qsizetype start = 0;
    for (int i = 0; i < n; ++i) {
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

int iconFor(QStringView caption) {
    switch (entryKindOf(caption)) {
    case EntryKind::Heading:
        return 1;
    case EntryKind::Link:
        return 2;
    case EntryKind::Station:
        break;
    }
    return 0;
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

QList<ListEntry> readSectionEntries(const IniFile& file, const QString& section) {
    const bool links = section == u"LINKS";
    QList<ListEntry> entries;
    for (const QString& line : file.readSectionValues(section)) {
        ListEntry entry;
        entry.caption = ExtractField(line, 0, u'=');
        if (links)
            entry.caption.prepend(LinksPrefix);
        QString value = ExtractField(line, 1, u'=');
        value.replace(u'#', u'=');
        entry.icon = iconFor(entry.caption);
        entry.link = ExtractField(value, 0, u'|');
        entries.append(std::move(entry));
    }
    return entries;
}

InfoSettings readInfoSettings(const IniFile& file) {
    const QString info = QStringLiteral("INFO");
    return InfoSettings{file.readString(info, QStringLiteral("Verzija")),
                        file.readString(info, QStringLiteral("Info")),
                        file.readString(info, QStringLiteral("Poruka")),
                        file.readString(info, QStringLiteral("Visina")),
                        file.readString(info, QStringLiteral("Sirina"))};
}
