#pragma once
// Reader of the INI-format list file. It parses like the Windows profile functions (blanks,
// comments, section heads, quotes, NUL bytes, line ends, ASCII-only case folding, the first of
// repeated section heads), except that it loses nothing: every key line keeps its own value, an
// empty key drops only its own line, and nothing is cut to a length. The file is parsed once;
// the sections are then looked up by name.

#include "directory/listencoding.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// name with A-Z in lower case: how the file's section and key names are matched, case
// folded in ASCII only.
QString asciiFolded(QStringView name);

// Something in the file the player will not show; for lumra-radio-list's warnings.
struct IniWarning {
    enum Kind { LineWithoutEquals, EmptyKey, RepeatedSection };
    Kind kind;
    int line;          // 1-based, CRLF, LF and CR each ending one line as an editor counts them
    QString section;   // section the line is in (for a repeated head: its own name)
    QString text;      // the line as decoded
    int firstLine = 0; // RepeatedSection: where the head that counts stands
    qsizetype hiddenLines = 0; // RepeatedSection: key lines under this head, never read
};

class IniFile {
public:
    struct KeyLine {
        QString key;
        QString value;
    };
    struct SectionInfo {
        QString name;
        int line = 0; // of its head; 0 for the leading "" section
        qsizetype keyLines = 0;
    };

    // An empty file: only the leading "" section, no lines.
    IniFile();
    static IniFile fromBytes(QByteArrayView bytes);
    // A missing or unreadable file reads as empty; nothing raises.
    static IniFile open(const QString& path);
    // The same, but says why a file could not be read.
    static std::optional<IniFile> tryOpen(const QString& path, QString* errorText = nullptr);

    // The key lines of the first section head matching section (name as given, not stripped;
    // ASCII case ignored), in file order, as "key=value" texts. A missing section reads as empty.
    QStringList readSectionValues(const QString& section) const;
    // Whether a head of that name stands in the file (name as given, ASCII case ignored).
    bool hasSection(const QString& section) const { return findSection(section) != nullptr; }
    QList<KeyLine> sectionLines(const QString& section) const;
    // Calls f(QStringView key, QStringView value) for each key line of section, in file order.
    // The views point into this reader's text.
    template <typename F> void forEachLine(const QString& section, F&& f) const;

    // The value of the first line with that key (ASCII case ignored), or def. As the profile
    // functions do for a lookup, blanks at the edges of section and key are ignored here.
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;

    ListEncoding encoding() const { return m_encoding; }
    // Section names in file order, the first head of each name only; the leading "" section
    // (the lines before the first head) comes first and always exists.
    QStringList sectionNames() const;
    QList<SectionInfo> sections() const;
    const QList<IniWarning>& warnings() const { return m_warnings; }

private:
    struct Range {
        qsizetype start = 0;
        qsizetype length = 0;
    };
    struct Line {
        Range key;
        Range value;
    };
    struct Section {
        QString name;
        int line = 0;
        QList<Line> lines;
    };

    struct ParseState {
        int current = 0;              // section the lines go to; -1 under a repeated head
        qsizetype repeatWarning = -1; // that repeated head's warning
    };
    void parse();
    void parseLine(qsizetype begin, qsizetype end, int lineNumber, ParseState& state);
    const Section* findSection(const QString& name) const;
    QStringView view(Range r) const { return QStringView(m_text).sliced(r.start, r.length); }

    QString m_text;
    QList<Section> m_sections;
    QHash<QString, int> m_index; // ASCII-folded name -> first section of that name
    QList<IniWarning> m_warnings;
    ListEncoding m_encoding = ListEncoding::Windows1250;
};

template <typename F> void IniFile::forEachLine(const QString& section, F&& f) const {
    if (const Section* s = findSection(section)) {
        for (const Line& line : s->lines)
            f(view(line.key), view(line.value));
    }
}
