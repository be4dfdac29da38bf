// The list file reader as the player uses it: any bytes in, the nine sections and the INFO
// settings out, and every section the file names (lumra-radio-list reads those on request).

#include "directory/inifile.h"
#include "directory/listfile.h"
#include "fuzzcheck.h"

#include <QByteArray>

namespace {

void checkEntries(const QList<ListEntry>& rows, const QString& section) {
    static const QString linksPrefix = QString(LinkMarker) + u' ';
    for (const ListEntry& row : rows) {
        // The caption is the key, so it stops before the first "="; the link stops before the
        // first "|", and every "#" of the value has become "=".
        FUZZ_CHECK(!row.caption.contains(u'='));
        FUZZ_CHECK(!row.link.contains(u'|'));
        FUZZ_CHECK(!row.link.contains(u'#'));
        if (section == u"LINKS")
            FUZZ_CHECK(row.caption.startsWith(linksPrefix) && row.kind() == EntryKind::Link);
        FUZZ_CHECK(row.icon == iconFor(row.caption));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const IniFile file = IniFile::fromBytes(bytes);

    for (const QString& section : stationSections()) {
        const QList<ListEntry> rows = readSectionEntries(file, section);
        checkEntries(rows, section);
        // Reading is pure: the same file gives the same rows again.
        FUZZ_CHECK(readSectionEntries(file, section).size() == rows.size());
    }
    for (const QString& section : file.sectionNames()) {
        checkEntries(readSectionEntries(file, section), section);
        // Each key line of a section is one "key=value" text.
        const QStringList values = file.readSectionValues(section);
        FUZZ_CHECK(values.size() == file.sectionLines(section).size());
    }
    const InfoSettings info = readInfoSettings(file);
    FUZZ_CHECK(info.version == file.readString(QStringLiteral("INFO"), QStringLiteral("Verzija")));
    (void)file.warnings().size();
    return 0;
}
