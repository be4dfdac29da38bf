#include "directory/listfile.h"

QString ExtractField(const QString& text, int n, QChar separator)
{
    return text.split(separator).value(n);
}

EntryKind entryKindOf(const QString& caption)
{
    if (caption.startsWith(HeadingMarker))
        return EntryKind::Heading;
    if (caption.startsWith(LinkMarker))
        return EntryKind::Link;
    return EntryKind::Station;
}

int iconFor(const QString& caption)
{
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

EntryKind ListEntry::kind() const
{
    return entryKindOf(caption);
}

const QStringList& stationSections()
{
    static const QStringList names{"LINKS", "Lumra", "BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"};
    return names;
}

const QStringList& categorySections()
{
    static const QStringList names{"BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"};
    return names;
}

QList<ListEntry> readSectionEntries(const IniFile&, const QString&) { return {}; }
InfoSettings readInfoSettings(const IniFile&) { return {}; }
