#pragma once
// Playlists written by the tests: the same entries as PLS, M3U, ASX or XSPF text, as a station's
// server would publish them.

#include "playback/playlist.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The file suffix of format's playlists ("pls", "m3u", "asx", "xspf").
inline QString playlistSuffix(PlaylistFormat format) {
    switch (format) {
    case PlaylistFormat::Pls:
        return QStringLiteral("pls");
    case PlaylistFormat::M3u:
        return QStringLiteral("m3u");
    case PlaylistFormat::Asx:
        return QStringLiteral("asx");
    case PlaylistFormat::Xspf:
        return QStringLiteral("xspf");
    default:
        return {};
    }
}

// A playlist of format that lists entries in their order, each as it is written.
inline QByteArray playlistText(PlaylistFormat format, const QStringList& entries) {
    QByteArray text;
    switch (format) {
    case PlaylistFormat::Pls:
        text = "[playlist]\n";
        for (qsizetype i = 0; i < entries.size(); ++i)
            text += "File" + QByteArray::number(i + 1) + '=' + entries.at(i).toUtf8() + '\n';
        text += "NumberOfEntries=" + QByteArray::number(entries.size()) + '\n';
        break;
    case PlaylistFormat::M3u:
        text = "#EXTM3U\n";
        for (const QString& entry : entries)
            text += "#EXTINF:-1,Radio\n" + entry.toUtf8() + '\n';
        break;
    case PlaylistFormat::Asx:
        text = "<asx version=\"3.0\">\n";
        for (const QString& entry : entries)
            text += "<entry><ref href=\"" + entry.toHtmlEscaped().toUtf8() + "\"/></entry>\n";
        text += "</asx>\n";
        break;
    case PlaylistFormat::Xspf:
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n";
        for (const QString& entry : entries)
            text += "<track><location>" + entry.toHtmlEscaped().toUtf8() + "</location></track>\n";
        text += "</trackList></playlist>\n";
        break;
    default:
        break;
    }
    return text;
}
