#pragma once
// What listserver.py --log FILE wrote: the path of every request it was sent, in order.

#include <QFile>
#include <QString>
#include <QStringList>

// The request paths logged in file ("GET /a/b?c" gives "/a/b?c").
inline QStringList requestedPaths(const QString& file) {
    QFile log(file);
    QStringList paths;
    if (!log.open(QIODevice::ReadOnly))
        return paths;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QByteArray request = line.left(line.indexOf('\t'));
        const qsizetype blank = request.indexOf(' ');
        if (blank > 0)
            paths << QString::fromUtf8(request.mid(blank + 1));
    }
    return paths;
}

// Empties file, so that the next requests are the only ones in it.
inline void clearRequestLog(const QString& file) {
    QFile(file).open(QIODevice::WriteOnly | QIODevice::Truncate);
}
