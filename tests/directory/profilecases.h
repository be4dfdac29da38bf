#pragma once
// The profile-rule case files (tests/fixtures/profile-rules/cases): a list file (NAME.ini) and
// what a read of it gives (NAME.expected), whose first line "sections:<TAB>A<TAB>B…" names the
// sections asked for. They write bytes below 0x20, from 0x7F up, "\" (and "=" in a head) as
// \xNN, so that any byte can stand in them.

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

// The whole file; a fixture that cannot be read ends the test run.
inline QByteArray readFixture(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// The bytes that text in the case files' notation stands for.
inline QByteArray unescapeCaseText(QByteArrayView text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out.append(char(QByteArray(text.sliced(i + 2, 2).data(), 2).toInt(nullptr, 16)));
            i += 3;
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

// The sections a case asks for, as bytes, from the first line of its .expected file.
inline QList<QByteArray> caseSections(const QByteArray& firstLine) {
    QList<QByteArray> names;
    const QList<QByteArray> fields = firstLine.split('\t');
    for (qsizetype i = 1; i < fields.size(); ++i)
        names.append(unescapeCaseText(fields[i]));
    return names;
}
