// GLib's headers name a member "signals", which Qt makes a keyword: they come first.
#include <totem-pl-parser.h>

#include "base/logging.h"

#include "playback/playlist.h"

#include "playback/gsthandles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <utility>

namespace {

using ParserHandle = UniqueHandle<TotemPlParser, GObjectTraits>;

const QByteArray Utf8Bom("\xEF\xBB\xBF");

// The body without a byte-order mark and the blank lines or spaces before its first sign.
QByteArray startOf(const QByteArray& head) {
    QByteArray text = head.startsWith(Utf8Bom) ? head.mid(Utf8Bom.size()) : head;
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\f'))
        ++i;
    return text.mid(i);
}

bool startsWithNoCase(const QByteArray& text, const char* prefix) {
    return text.left(qsizetype(qstrlen(prefix))).compare(prefix, Qt::CaseInsensitive) == 0;
}

bool containsNoCase(const QByteArray& text, const char* word) {
    return text.toLower().contains(QByteArray(word).toLower());
}

// The media type of a Content-Type header, lower case, without its parameters.
QByteArray mediaType(const QByteArray& contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon >= 0 ? contentType.left(semicolon) : contentType).trimmed().toLower();
}

bool isOneOf(const QByteArray& type, std::initializer_list<const char*> types) {
    return std::any_of(types.begin(), types.end(), [&](const char* t) { return type == t; });
}

bool isPlsType(const QByteArray& type) {
    return isOneOf(type, {"audio/x-scpls", "audio/scpls", "application/pls+xml", "audio/x-pls"});
}
bool isM3uType(const QByteArray& type) {
    return isOneOf(type, {"audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl",
                          "application/mpegurl", "application/vnd.apple.mpegurl", "audio/x-mpequrl",
                          "text/uri-list"});
}
bool isXspfType(const QByteArray& type) {
    return type == "application/xspf+xml";
}
// Types that say nothing about what the body is.
bool isVagueType(const QByteArray& type) {
    return type.isEmpty() || type == "text/plain" || type == "application/octet-stream" ||
           type == "binary/octet-stream" || type == "application/download";
}

PlaylistFormat m3uOrHls(const QByteArray& body) {
    // Only HTTP live streaming has #EXT-X- tags; a plain M3U lists whole streams.
    return body.contains("#EXT-X-") ? PlaylistFormat::Hls : PlaylistFormat::M3u;
}

QString suffixOf(const QUrl& link) {
    const QString path = link.path();
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash ? path.mid(dot + 1).toLower() : QString();
}

// A body whose first line that is not a comment is a web address: a bare list of streams.
bool isBareAddressList(const QByteArray& text) {
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        return startsWithNoCase(line, "http://") || startsWithNoCase(line, "https://");
    }
    return false;
}

// The schemes a stream may be opened with: streams on the net, never local files, pages,
// listening sockets or descriptors. icy and icyx are SHOUTcast's names for http.
const QStringList& streamSchemes() {
    static const QStringList schemes = {
        QStringLiteral("http"),  QStringLiteral("https"), QStringLiteral("mms"),
        QStringLiteral("mmsh"),  QStringLiteral("rtsp"),  QStringLiteral("rtmp"),
        QStringLiteral("rtmps"), QStringLiteral("icy"),   QStringLiteral("icyx")};
    return schemes;
}

bool isStreamScheme(const QString& scheme) {
    return streamSchemes().contains(scheme.toLower());
}

QString resolved(const QUrl& base, const QString& reference) {
    const QUrl entry(reference.trimmed(), QUrl::TolerantMode);
    if (!entry.isValid())
        return {};
    const QUrl full = entry.isRelative() ? base.resolved(entry) : entry;
    if (!isNetworkStreamAddress(full))
        return {};
    return QString::fromUtf8(full.toEncoded());
}

// An M3U line: UTF-8 (as M3U8 and today's servers write it), else Latin-1 (the original M3U's
// code page), so that the server is asked for the character the byte stands for (UTF-8,
// percent-encoded, as a browser asks), never for a replacement character.
QString utf8OrLatin1(const QByteArray& line) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(line);
    return utf8.hasError() ? QString::fromLatin1(line) : text;
}

// The entries of an M3U as they are written: every line that is not blank and is no comment
// or tag (#...), at most MaxPlaylistEntries of them. Our own reader, not totem-plparser's: that
// one reads a copy in a local directory and resolves a relative entry against it, whatever
// base it is given ("../x.mp3" comes back as file:///tmp/x.mp3, "?q" as a file named "?q"), so
// the entry's own text is lost and a request would carry a local path.
QList<PlaylistEntry> m3uEntries(const QByteArray& body) {
    QList<PlaylistEntry> entries;
    const QByteArray text = body.startsWith(Utf8Bom) ? body.mid(Utf8Bom.size()) : body;
    QString title; // of the #EXTINF line before the entry
    qsizetype from = 0;
    while (from < text.size() && entries.size() < MaxPlaylistEntries) {
        qsizetype end = from;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QByteArray line = text.mid(from, end - from).trimmed();
        if (startsWithNoCase(line, "#EXTINF:")) {
            const qsizetype comma = line.indexOf(',');
            title = comma < 0 ? QString() : utf8OrLatin1(line.mid(comma + 1).trimmed());
        } else if (!line.isEmpty() && !line.startsWith('#')) {
            entries.append({utf8OrLatin1(line), std::exchange(title, QString())});
        }
        from = end + 1;
    }
    return entries;
}

// The base totem-plparser is given for ASX and XSPF. Without a base it resolves a relative
// entry against the local copy it reads (and so it used to be: the entries came back as files
// in our temporary directory, and an XSPF or ASX entry such as "?q" was lost); with the real
// address as base it joins the two as text, not as a browser would: base http://host/dir/
// gives http://host/dir/../x.mp3 for "../x.mp3", http://host/x.mp3 for "/x.mp3" and
// http://host/dir?q for "?q". So it gets this base of a reserved domain that names no server,
// whatever it hands back under it is turned into the entry's own text again (originalEntry)
// and that is resolved against the playlist's final address with QUrl::resolved.
constexpr char SentinelBase[] = "http://lumra.invalid/base/";

// Turns an entry that totem-plparser joined to SentinelBase back into the text the playlist
// holds. Measured with totem-plparser 3.26: under "http://lumra.invalid/base/" the path of the
// entry follows percent-encoded ("x%20y" as "x%2520y", "#" as "%23"), its query as written;
// "?q" and "#f" follow "http://lumra.invalid/base" directly, as written; a path that starts
// with "/" follows "http://lumra.invalid/". Anything else came as a whole address.
QString originalEntry(const QString& entry) {
    static const QString base = QString::fromLatin1(SentinelBase);
    static const QString baseDocument = base.chopped(1);
    static const QString root = QStringLiteral("http://lumra.invalid/");
    const auto unescapedPath = [](const QString& rest) {
        const qsizetype query = rest.indexOf(u'?');
        const QByteArray path = (query >= 0 ? rest.left(query) : rest).toUtf8();
        GCharHandle original(g_uri_unescape_string(path.constData(), nullptr));
        if (!original)
            return QString();
        return QString::fromUtf8(original.get()) + (query >= 0 ? rest.mid(query) : QString());
    };
    if (entry.startsWith(base))
        return unescapedPath(entry.mid(base.size()));
    if (entry.startsWith(baseDocument) && entry.size() > baseDocument.size() &&
        (entry[baseDocument.size()] == u'?' || entry[baseDocument.size()] == u'#'))
        return entry.mid(baseDocument.size());
    if (entry.startsWith(root))
        return u'/' + unescapedPath(entry.mid(root.size()));
    return entry;
}

// totem-plparser reads a whole ASX or XSPF on the GUI thread at about 0.25 ms per KiB
// (measured with bench/playlist_bench: 280 ms for an ASX of 1 MiB), so it is handed no more
// than the playlist up to the end of its MaxPlaylistEntries-th entry, and at most this much.
constexpr qsizetype MaxXmlBytes = 128 * 1024;

// The beginning of an ASX or XSPF that holds its first MaxPlaylistEntries entries, closed
// again when it was cut (totem-plparser's ASX reader takes nothing from a document that ends
// inside its root element; XSPF is read by libxml2, which recovers).
QByteArray firstEntriesOf(PlaylistFormat format, const QByteArray& body) {
    const bool asx = format == PlaylistFormat::Asx;
    const QByteArray entryEnd = asx ? "</entry>" : "</track>";
    // ASX's tags are written in any case.
    const QByteArray head = body.left(MaxXmlBytes).toLower();
    qsizetype cut = -1;
    int entries = 0;
    for (qsizetype at = 0; entries < MaxPlaylistEntries; ++entries) {
        const qsizetype found = head.indexOf(entryEnd, at);
        if (found < 0)
            break;
        cut = at = found + entryEnd.size();
    }
    if (body.size() <= MaxXmlBytes && entries < MaxPlaylistEntries)
        return body;
    if (cut < 0)
        cut = MaxXmlBytes;
    return body.left(cut) + (asx ? "\n</asx>\n" : "\n</trackList></playlist>\n");
}

// An ASX without its comments. totem-plparser's ASX reader (its own small XML parser, not
// libxml2) spins for minutes on a comment that does not end ("<!--" without "-->", found by
// fuzzing: 320 bytes held a thread over 100 s), and it runs on the GUI thread. Comments carry
// nothing of a playlist, so they are taken out; an unended one ends the document there, closed
// again so that the entries before it are still read.
QByteArray withoutComments(const QByteArray& body) {
    QByteArray out;
    qsizetype at = 0;
    for (;;) {
        const qsizetype open = body.indexOf("<!--", at);
        if (open < 0)
            return at == 0 ? body : out + body.mid(at);
        out += body.mid(at, open - at);
        const qsizetype close = body.indexOf("-->", open + 4);
        if (close < 0)
            return out + "\n</asx>\n";
        at = close + 3;
    }
}

// The entries of an ASX or XSPF as the playlist writes them, at most MaxPlaylistEntries.
QList<PlaylistEntry> totemEntries(PlaylistFormat format, const QByteArray& whole) {
    const QByteArray body =
        firstEntriesOf(format, format == PlaylistFormat::Asx ? withoutComments(whole) : whole);
    const char* name = format == PlaylistFormat::Asx ? "playlist.asx" : "playlist.xspf";
    QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/lumra-playlist-XXXXXX"));
    if (!directory.isValid()) {
        qCDebug(lcPlayback) << "no temporary directory for a playlist:" << directory.errorString();
        return {};
    }
    const QString path = directory.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
        qCDebug(lcPlayback) << "cannot write a playlist copy:" << file.errorString();
        return {};
    }
    file.close();

    GCharHandle fileUri(g_filename_to_uri(QFile::encodeName(path).constData(), nullptr, nullptr));
    if (!fileUri)
        return {};

    ParserHandle parser(totem_pl_parser_new());
    // Entries are addresses to try, not playlists to follow: nothing of the net is read here.
    g_object_set(parser.get(), "recurse", FALSE, "disable-unsafe", TRUE, nullptr);
    QList<PlaylistEntry> raw;
    // Runs on the calling thread, inside totem_pl_parser_parse_with_base. totem-plparser reads
    // the whole file (at most PlaylistFetcher::MaxBytes); only the first entries are kept.
    auto onEntry = +[](TotemPlParser*, const gchar* uri, GHashTable* metadata, gpointer data) {
        auto* entries = static_cast<QList<PlaylistEntry>*>(data);
        if (entries->size() >= MaxPlaylistEntries)
            return;
        const auto* title = metadata ? static_cast<const gchar*>(g_hash_table_lookup(
                                           metadata, TOTEM_PL_PARSER_FIELD_TITLE))
                                     : nullptr;
        entries->append(
            {originalEntry(QString::fromUtf8(uri)), title ? QString::fromUtf8(title) : QString()});
    };
    g_signal_connect(parser.get(), "entry-parsed", G_CALLBACK(onEntry), &raw);
    const TotemPlParserResult result =
        totem_pl_parser_parse_with_base(parser.get(), fileUri.get(), SentinelBase, FALSE);
    if (result != TOTEM_PL_PARSER_RESULT_SUCCESS)
        qCDebug(lcPlayback) << "totem-plparser result" << int(result);
    return raw;
}

} // namespace

bool isNetworkStreamAddress(const QUrl& address) {
    return address.isValid() && isStreamScheme(address.scheme()) && !address.host().isEmpty();
}

bool hasPlaylistExtension(const QUrl& link) {
    static const QStringList suffixes = {
        QStringLiteral("pls"), QStringLiteral("m3u"), QStringLiteral("m3u8"), QStringLiteral("asx"),
        QStringLiteral("wax"), QStringLiteral("wvx"), QStringLiteral("xspf")};
    return suffixes.contains(suffixOf(link));
}

bool looksLikeText(const QByteArray& head) {
    for (const char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f')
            return false;
    }
    return true;
}

PlaylistFormat detectPlaylist(const QByteArray& contentType, const QByteArray& head,
                              const QUrl& link) {
    const QByteArray start = startOf(head);
    if (startsWithNoCase(start, "[playlist]"))
        return PlaylistFormat::Pls;
    if (startsWithNoCase(start, "#EXTM3U"))
        return m3uOrHls(head);
    if (startsWithNoCase(start, "<asx"))
        return PlaylistFormat::Asx;
    if (start.startsWith('<')) {
        const QByteArray opening = start.left(2048);
        // After an XML declaration or a comment.
        if (containsNoCase(opening, "<asx"))
            return PlaylistFormat::Asx;
        if (opening.contains("<playlist") &&
            (opening.contains("xspf.org/ns") || isXspfType(mediaType(contentType))))
            return PlaylistFormat::Xspf;
    }
    if (!looksLikeText(head.left(4096)))
        return PlaylistFormat::None;

    const QByteArray type = mediaType(contentType);
    if (isPlsType(type))
        return PlaylistFormat::Pls;
    if (isM3uType(type))
        return m3uOrHls(head);
    if (isVagueType(type)) {
        const QString suffix = suffixOf(link);
        if (suffix == QLatin1String("pls") && containsNoCase(start, "file"))
            return PlaylistFormat::Pls;
        if ((suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8")) &&
            (start.startsWith('#') || isBareAddressList(start)))
            return m3uOrHls(head);
        if (isBareAddressList(start))
            return PlaylistFormat::M3u;
    }
    return PlaylistFormat::None;
}

namespace {

QList<PlaylistEntry> plsEntries(const QByteArray& body) {
    // Our own reader: totem-plparser 3.26 spins for ever on "File1 =..." (a blank before the
    // equals sign), keeps the blank of "File1= ..." and takes a file with a byte-order mark for
    // no playlist at all. Keys in any case, any line ends, gaps in the numbers and a missing or
    // wrong NumberOfEntries are all common.
    struct Entry {
        qint64 number;
        qsizetype order;
        QString address;
    };
    QList<Entry> entries;
    QHash<qint64, QString> titles; // TitleN, by N
    const QString text = QString::fromUtf8(body.startsWith(Utf8Bom) ? body.mid(3) : body);
    // CRLF, LF and CR line ends alike; a blank line more changes nothing.
    const QStringList lines = QString(text).replace(u'\r', u'\n').split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0 || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        const QString key = line.left(equals).trimmed();
        if (key.startsWith(QLatin1String("title"), Qt::CaseInsensitive)) {
            bool titled = false;
            const qint64 number = key.mid(5).toLongLong(&titled);
            if (titled && titles.size() < MaxPlaylistEntries)
                titles.insert(number, line.mid(equals + 1).trimmed());
            continue;
        }
        if (!key.startsWith(QLatin1String("file"), Qt::CaseInsensitive))
            continue;
        bool numbered = false;
        const qint64 number = key.mid(4).toLongLong(&numbered);
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2).trimmed();
        if (!numbered || value.isEmpty())
            continue;
        entries.append({number, entries.size(), value});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.number < b.number; });
    QList<PlaylistEntry> found;
    for (const Entry& entry : entries)
        found.append({entry.address, titles.value(entry.number)});
    return found;
}

} // namespace

QStringList parsePls(const QByteArray& body) {
    QStringList addresses;
    for (const PlaylistEntry& entry : plsEntries(body))
        addresses << entry.address;
    return addresses;
}

QList<PlaylistEntry> parsePlaylistEntries(PlaylistFormat format, const QByteArray& body,
                                          const QUrl& base) {
    QList<PlaylistEntry> written;
    switch (format) {
    case PlaylistFormat::None:
    case PlaylistFormat::Hls:
        return {};
    case PlaylistFormat::Pls:
        written = plsEntries(body);
        break;
    case PlaylistFormat::M3u:
        written = m3uEntries(body);
        break;
    case PlaylistFormat::Asx:
    case PlaylistFormat::Xspf:
        written = totemEntries(format, body);
        break;
    }
    QList<PlaylistEntry> found;
    QSet<QString> seen;
    // PLS entries come in the order of their numbers, so all of them are read first.
    const qsizetype count = qMin(written.size(), qsizetype(MaxPlaylistEntries));
    for (qsizetype i = 0; i < count; ++i) {
        const QString address = resolved(base, written.at(i).address);
        if (address.isEmpty() || seen.contains(address))
            continue;
        seen.insert(address);
        found.append({address, written.at(i).title.left(MaxPlaylistTitle).trimmed()});
    }
    return found;
}

QStringList parsePlaylist(PlaylistFormat format, const QByteArray& body, const QUrl& base) {
    QStringList found;
    for (const PlaylistEntry& entry : parsePlaylistEntries(format, body, base))
        found << entry.address;
    return found;
}

QStringList outsideUriSchemes() {
    return streamSchemes() + QStringList{QStringLiteral("file")};
}

QStringList outsideMimeTypes() {
    return {QStringLiteral("audio/x-scpls"),        QStringLiteral("audio/x-mpegurl"),
            QStringLiteral("audio/mpegurl"),        QStringLiteral("application/x-mpegurl"),
            QStringLiteral("application/xspf+xml"), QStringLiteral("audio/x-ms-asx"),
            QStringLiteral("video/x-ms-asf"),       QStringLiteral("application/vnd.ms-asf")};
}
