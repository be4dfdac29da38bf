/*
 * Holds the decoded file as one text and records each key and value as an offset and length into
 * it, so strings are built only when a lookup returns them. fromBytes has to set m_text before it
 * calls parse, which cuts the text into lines and passes them to parseLine with a state that
 * remembers the section in force. parseLine files each key line under that section or leaves a
 * warning. Lookups by name then go through findSection and its folded index, while the listings of
 * sections walk m_sections, which keeps file order.
 */
#include "directory/inifile.h"

#include <QFile>

namespace {

// The profile functions' blanks: space, TAB, VT, FF and ^Z. Nothing else, in any encoding.
inline bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0x0B || c == 0x0C || c == 0x1A;
}

// Letters beyond A-Z pass unchanged, so "Č" and "č" remain different names.
inline char16_t foldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

bool equalFolded(QStringView a, QStringView b) {
    // Folding never changes a length, so unequal sizes cannot match; the check also keeps b[i] in
    // range below.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode()))
            return false;
    }
    return true;
}

QStringView stripBlanks(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b].unicode()))
        ++b;
    // Stopping at b makes a text of blanks only come out empty instead of giving a negative
    // length.
    while (e > b && isBlank(s[e - 1].unicode()))
        --e;
    return s.sliced(b, e - b);
}

} // namespace

QString asciiFolded(QStringView name) {
    QString folded = name.toString();
    for (QChar& c : folded)
        c = QChar(foldAscii(c.unicode()));
    return folded;
}

// Section 0 is the leading section, and ParseState starts with it as current, so it must exist
// before parse runs. Because the empty name is already indexed, a head "[]" counts as a repeat
// whose first line is 0.
IniFile::IniFile() {
    m_sections.append(Section{});
    m_index.insert(QString(), 0);
}

IniFile IniFile::fromBytes(QByteArrayView bytes) {
    IniFile file;
    DecodedList decoded = decodeListFile(bytes);
    file.m_text = std::move(decoded.text);
    file.m_encoding = decoded.encoding;
    file.parse();
    return file;
}

std::optional<IniFile> IniFile::tryOpen(const QString& path, QString* errorText) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = f.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got before a failure, so the error is checked afterwards;
    // otherwise half a file would be parsed as a whole one.
    if (f.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = f.errorString();
        return std::nullopt;
    }
    return fromBytes(bytes);
}

IniFile IniFile::open(const QString& path) {
    std::optional<IniFile> file = tryOpen(path);
    return file ? std::move(*file) : IniFile();
}

void IniFile::parse() {
    // A line ends at LF or at CR; CRLF is a break plus an empty line, which is skipped. The
    // line numbers for warnings count CRLF once, as an editor does.
    const char16_t* d = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype n = m_text.size();
    ParseState state;
    int lineNumber = 1;
    qsizetype pos = 0;
    for (;;) {
        qsizetype end = pos;
        while (end < n && d[end] != u'\n' && d[end] != u'\r')
            ++end;
        // The last line is parsed before the end test, so it needs no line break. A text that ends
        // in a break gives one more empty line, which parseLine skips.
        parseLine(pos, end, lineNumber, state);
        if (end >= n)
            break;
        if (d[end] == u'\n' || end + 1 >= n || d[end + 1] != u'\n')
            ++lineNumber;
        pos = end + 1;
    }
}

void IniFile::parseLine(qsizetype begin, qsizetype end, int lineNumber, ParseState& state) {
    const QStringView text = QStringView(m_text);
    qsizetype p = begin;
    while (p < end && isBlank(text[p].unicode()))
        ++p;
    if (p == end)
        return;
    // Under a repeated head there is no current section, so the name comes from that head's
    // warning. It is held as an index because appending to m_warnings may move the elements.
    const auto currentName = [&] {
        return state.current >= 0 ? m_sections[state.current].name
                                  : m_warnings[state.repeatWarning].section;
    };
    // Blank-strip first, then cut at the first NUL: "a= v \0" reads "v ".
    const auto cut = [&](qsizetype from, qsizetype to) {
        const QStringView stripped = stripBlanks(text.sliced(from, to - from));
        const qsizetype nul = stripped.indexOf(QChar(0));
        const QStringView part = nul < 0 ? stripped : stripped.first(nul);
        // Stored as offsets, not pointers, so the ranges stay right when the IniFile is copied or
        // moved.
        return Range{part.data() - text.data(), part.size()};
    };

    if (text[p] == u'[') {
        // The search runs backwards, so the last "]" closes the head: "[a]b] x" names "a]b", and
        // the text behind it is ignored. With no "]" the line falls through and is read as a key
        // line: "[a=1" has the key "[a".
        qsizetype close = end - 1;
        while (close > p && text[close] != u']')
            --close;
        if (close > p) {
            const Range nameRange = cut(p + 1, close);
            const QStringView name = view(nameRange);
            QString folded = asciiFolded(name);
            const auto found = m_index.constFind(folded);
            if (found != m_index.constEnd()) {
                // Only the first head of a name counts; what follows a repeat is never read.
                state.repeatWarning = m_warnings.size();
                m_warnings.append({IniWarning::RepeatedSection, lineNumber, name.toString(),
                                   text.sliced(begin, end - begin).toString(),
                                   m_sections[*found].line, 0});
                state.current = -1;
            } else {
                // Taken before the append, the size is the index the new section will get.
                state.current = int(m_sections.size());
                m_index.insert(std::move(folded), state.current);
                m_sections.append(Section{name.toString(), lineNumber, {}});
            }
            return;
        }
    }
    // Only a ";" at the start of the line makes a comment; in "a=1;x" it belongs to the value.
    if (text[p] == u';')
        return;

    // The first "=" splits the line, so a value may hold more of them but a key cannot.
    const qsizetype eq = text.sliced(p, end - p).indexOf(u'=');
    if (eq < 0) {
        m_warnings.append({IniWarning::LineWithoutEquals, lineNumber, currentName(),
                           text.sliced(begin, end - begin).toString()});
        return;
    }
    const Range key = cut(p, p + eq);
    // A key can also become empty through the NUL cut, when its first character after the blanks
    // is NUL.
    if (key.length == 0) {
        m_warnings.append({IniWarning::EmptyKey, lineNumber, currentName(),
                           text.sliced(begin, end - begin).toString()});
        return;
    }
    Range value = cut(p + eq + 1, end);
    // One pair of matching quotes around the whole value goes; nothing else is unquoted.
    if (value.length >= 2) {
        // Blanks inside the quotes survive, since stripping came first: the five characters of " a
        // " with its quotes become the three between them. The length test keeps a lone quote from
        // pairing with itself.
        const QChar first = text[value.start];
        if ((first == u'"' || first == u'\'') && text[value.start + value.length - 1] == first)
            value = Range{value.start + 1, value.length - 2};
    }
    // hiddenLines counts only complete key lines; faulty lines under a repeated head get their own
    // warnings above.
    if (state.current >= 0)
        m_sections[state.current].lines.append(Line{key, value});
    else
        ++m_warnings[state.repeatWarning].hiddenLines;
}

// The pointer leads into m_sections and is good only as long as this reader is neither changed nor
// destroyed.
const IniFile::Section* IniFile::findSection(const QString& name) const {
    const auto found = m_index.constFind(asciiFolded(name));
    return found == m_index.constEnd() ? nullptr : &m_sections[*found];
}

QStringList IniFile::readSectionValues(const QString& section) const {
    QStringList lines;
    if (const Section* s = findSection(section)) {
        lines.reserve(s->lines.size());
        for (const Line& line : s->lines) {
            const QStringView key = view(line.key);
            const QStringView value = view(line.value);
            QString text;
            text.reserve(key.size() + 1 + value.size());
            // Rebuilt from the stripped parts, so the line a = "x" comes back as a=x.
            text.append(key).append(u'=').append(value);
            lines.append(std::move(text));
        }
    }
    return lines;
}

// The strings are copies and may outlive the reader, unlike the views forEachLine hands out.
QList<IniFile::KeyLine> IniFile::sectionLines(const QString& section) const {
    QList<KeyLine> lines;
    forEachLine(section, [&](QStringView key, QStringView value) {
        lines.append(KeyLine{key.toString(), value.toString()});
    });
    return lines;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const Section* s = findSection(stripBlanks(section).toString());
    if (!s)
        return def;
    const QStringView wanted = stripBlanks(key);
    // The first match wins over later duplicates. A key that is present with an empty value
    // returns the empty text, not def.
    for (const Line& line : s->lines) {
        if (equalFolded(view(line.key), wanted))
            return view(line.value).toString();
    }
    return def;
}

QStringList IniFile::sectionNames() const {
    QStringList names;
    names.reserve(m_sections.size());
    for (const Section& s : m_sections)
        names.append(s.name);
    return names;
}

QList<IniFile::SectionInfo> IniFile::sections() const {
    QList<SectionInfo> infos;
    infos.reserve(m_sections.size());
    for (const Section& s : m_sections)
        infos.append(SectionInfo{s.name, s.line, s.lines.size()});
    return infos;
}
