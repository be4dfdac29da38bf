#pragma once
// The files a test leaves in a scratch folder of its own, and that folder's clean-up.

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QString>
#include <QStringList>

// Every file below root (hidden ones too), sorted by path.
inline QStringList filesUnder(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Makes everything below root writable again, so that a QTemporaryDir can remove a tree a test
// made read-only.
inline void makeWritableAgain(const QString& root) {
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), root});
}
