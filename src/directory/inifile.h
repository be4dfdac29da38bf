#pragma once
// Reader of the INI-format list file, following the Windows profile functions' parsing rules
// (blanks, comments, section heads, quotes, NUL bytes, line ends), except that it loses nothing:
// every key line keeps its own value, an empty key only drops its own line, nothing is cut.

#include "directory/listencoding.h"

#include <QList>
#include <QString>
#include <QStringList>

// Something in the file the player will not show; for lumra-radio-list's warnings.
struct IniWarning {
    enum Kind { LineWithoutEquals, EmptyKey, RepeatedSection };
    Kind kind;
    int line;        // 1-based
    QString section; // section the line is in
    QString text;    // the line as decoded
};

class IniFile {
public:
    struct KeyLine {
        QString key;
        QString value;
    };

    IniFile() = default;
    static IniFile fromBytes(const QByteArray& bytes);
    // A missing or unreadable file reads as empty.
    static IniFile open(const QString& path);

    // The key lines of the first section head matching section (ASCII case ignored, name as
    // given), in file order, as "key=value" texts.
    QStringList readSectionValues(const QString& section) const;
    QList<KeyLine> sectionLines(const QString& section) const;
    // The value of the first line with that key (ASCII case ignored), or def.
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;

    ListEncoding encoding() const { return m_encoding; }
    // Section names in file order, the first head of each name only; the leading "" section included.
    QStringList sectionNames() const;
    const QList<IniWarning>& warnings() const { return m_warnings; }

private:
    struct Section {
        QString name;
        QList<KeyLine> lines;
    };
    const Section* findSection(const QString& name) const;

    QList<Section> m_sections;
    QList<IniWarning> m_warnings;
    ListEncoding m_encoding = ListEncoding::Windows1250;
};
