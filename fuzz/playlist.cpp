// A station's answer as the player reads it: detectPlaylist on any content type and body, then
// parsePlaylist of the body as each format. What comes out is at most MaxPlaylistEntries
// addresses, each a stream on the net the player may open (never a local file, a page or a
// socket), none twice; the same again when read once more.

#include "playback/playlist.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QSet>
#include <QUrl>

namespace {

// Playlist addresses as they come: plain, with a folder, behind a redirect to a port.
const char* const Bases[] = {"http://127.0.0.1/list.pls", "https://host.example/dir/sub/x.m3u",
                             "http://[::1]:8000/a?b=c", "icy://host/"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 2)
        return 0;
    const QUrl base(QString::fromLatin1(Bases[data[0] % 4]));
    // The content type is the bytes up to the first line end, when the second byte says so.
    QByteArray body(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    QByteArray contentType;
    if (data[1] % 2 == 1) {
        const qsizetype end = body.indexOf('\n');
        contentType = end >= 0 ? body.left(end) : body;
        body = end >= 0 ? body.mid(end + 1) : QByteArray();
    }

    const PlaylistFormat detected = detectPlaylist(contentType, body, base);
    // Each format only now and then: the XML ones go through totem-plparser and a file.
    const PlaylistFormat format = data[1] % 8 < 2 ? detected : PlaylistFormat(((data[1] >> 1) % 6));
    const QStringList addresses = parsePlaylist(format, body, base);
    FUZZ_CHECK(addresses.size() <= MaxPlaylistEntries);
    FUZZ_CHECK(QSet<QString>(addresses.begin(), addresses.end()).size() == addresses.size());
    for (const QString& address : addresses) {
        const QUrl url(address, QUrl::StrictMode);
        FUZZ_CHECK(isNetworkStreamAddress(url));
    }
    FUZZ_CHECK(parsePlaylist(format, body, base) == addresses);
    if (format == PlaylistFormat::None || format == PlaylistFormat::Hls)
        FUZZ_CHECK(addresses.isEmpty());
    (void)parsePls(body);
    return 0;
}
