#include "playback/playlistfetcher.h"
#include "base/logging.h"

#include "base/curlmultidriver.h"
#include "base/curlsetup.h"

#include <QUrl>

namespace {

// Bytes seen before the first judgement of what the answer is.
constexpr qsizetype JudgeAfter = 1024;
// No playlist takes longer than this to arrive, however slowly it trickles in.
constexpr int TotalTimeoutSeconds = 20;

} // namespace

struct PlaylistFetcher::Private {
    explicit Private(PlaylistFetcher* fetcher)
        : q(fetcher) {}

    PlaylistFetcher* q;
    CurlMultiDriver driver;
    CurlEasy easy;
    int connectSeconds = 5;
    int stallSeconds = 5;

    // Counts the fetches started; a late word about an earlier one is dropped.
    quint64 generation = 0;
    QUrl link;
    QByteArray wireUrl;
    QByteArray body;
    PlaylistFormat format = PlaylistFormat::None;
    bool judged = false;
    // The answer was judged a stream while it arrived, and the transfer stopped on purpose.
    bool stoppedAsStream = false;
    bool tooLarge = false;
    char curlError[CURL_ERROR_SIZE] = {};

    QByteArray contentType() const {
        char* type = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &type);
        return type ? QByteArray(type) : QByteArray();
    }

    // Runs on the GUI thread, inside the driver's curl_multi_socket_action.
    static size_t onData(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Private*>(user);
        const size_t bytes = size * count;
        self->body.append(data, qsizetype(bytes));
        if (!self->judged && self->body.size() >= JudgeAfter) {
            self->judged = true;
            self->format = detectPlaylist(self->contentType(), self->body, self->link);
            // Nothing more is needed to know that GStreamer gets the link itself.
            if (self->format == PlaylistFormat::Hls ||
                (self->format == PlaylistFormat::None && !looksLikeText(self->body))) {
                self->stoppedAsStream = true;
                return 0;
            }
        }
        if (self->body.size() > MaxBytes) {
            self->tooLarge = true;
            return 0;
        }
        return bytes;
    }

    void stopTransfer() {
        if (easy) {
            driver.remove(easy.get());
            easy.reset();
        }
    }

    Result judge(CURLcode code) {
        Result result;
        long status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
        const QUrl base = effective ? QUrl::fromEncoded(effective) : link;
        if (stoppedAsStream) {
            result.format = format;
            return result;
        }
        const bool cut = tooLarge && code == CURLE_WRITE_ERROR;
        if (code != CURLE_OK && !cut) {
            result.error = QString::fromUtf8(curlError[0] ? curlError : curl_easy_strerror(code));
            return result;
        }
        result.format = detectPlaylist(contentType(), body, link);
        if (cut) {
            if (result.format != PlaylistFormat::None)
                result.error = QStringLiteral("the playlist is larger than 1 MiB");
            result.format = result.error.isEmpty() ? PlaylistFormat::None : result.format;
            return result;
        }
        result.entries = parsePlaylist(result.format, body, base);
        qCDebug(lcPlayback) << "fetched" << base << "status" << status << "type" << contentType()
                            << "format" << int(result.format) << "entries" << result.entries;
        return result;
    }

    void finish(CURLcode code) {
        const Result result = judge(code);
        stopTransfer();
        body.clear();
        // The slot may start another fetch: nothing of this one is touched afterwards.
        emit q->finished(result);
    }

    void failLater(const QString& why) {
        QMetaObject::invokeMethod(
            q,
            [this, why, started = generation] {
                if (started == generation)
                    emit q->finished(Result{PlaylistFormat::None, {}, why});
            },
            Qt::QueuedConnection);
    }
};

PlaylistFetcher::PlaylistFetcher(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this)) {}

PlaylistFetcher::~PlaylistFetcher() {
    d->stopTransfer();
}

void PlaylistFetcher::setTimeouts(int connectSeconds, int stallSeconds) {
    d->connectSeconds = qMax(1, connectSeconds);
    d->stallSeconds = qMax(1, stallSeconds);
}

bool PlaylistFetcher::isRunning() const {
    return bool(d->easy);
}

void PlaylistFetcher::cancel() {
    ++d->generation;
    d->stopTransfer();
    d->body.clear();
}

void PlaylistFetcher::start(const QString& link) {
    cancel();
    d->link = QUrl(link, QUrl::TolerantMode);
    d->wireUrl = curlWireUrl(link);
    d->format = PlaylistFormat::None;
    d->judged = false;
    d->stoppedAsStream = false;
    d->tooLarge = false;
    d->curlError[0] = '\0';
    if (!d->driver.isValid()) {
        d->failLater(QStringLiteral("cannot start an HTTP transfer"));
        return;
    }
    d->easy.reset(curl_easy_init());
    CURL* h = d->easy.get();
    if (!h) {
        d->failLater(QStringLiteral("cannot start an HTTP transfer"));
        return;
    }
    curl_easy_setopt(h, CURLOPT_URL, d->wireUrl.constData());
    // Only the web, also after a redirect: a playlist link must not reach local files.
    CurlTransferOptions options;
    options.connectTimeoutSeconds = d->connectSeconds;
    options.stallTimeoutSeconds = d->stallSeconds;
    options.maxRedirects = 5;
    options.totalTimeoutSeconds = TotalTimeoutSeconds;
    options.errorBuffer = d->curlError;
    applyCommonCurlOptions(h, options);
    // The proxy the stream itself would go through (see MediaEngine).
    applyCurlProxy(h, link);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Private::onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, d.get());
    if (!d->driver.add(h, [this](CURLcode code) { d->finish(code); })) {
        d->easy.reset();
        d->failLater(QStringLiteral("cannot start an HTTP transfer"));
    }
}
