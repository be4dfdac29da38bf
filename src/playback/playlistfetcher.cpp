#include "playback/playlistfetcher.h"
#include "base/logging.h"

#include "base/curlsetup.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

namespace {

// Bytes seen before the first judgement of what the answer is.
constexpr qsizetype JudgeAfter = 1024;
// No playlist takes longer than this to arrive, however slowly it trickles in.
constexpr int TotalTimeoutSeconds = 20;

// The notifiers of one socket curl watches.
struct SocketWatch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

void retire(QSocketNotifier*& notifier) {
    if (!notifier)
        return;
    // It may be the very notifier whose signal runs right now.
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

} // namespace

struct PlaylistFetcher::Private {
    explicit Private(PlaylistFetcher* fetcher)
        : q(fetcher) {}

    PlaylistFetcher* q;
    CurlMulti multi;
    CurlEasy easy;
    QTimer timer;
    QList<SocketWatch*> watches;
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

    // Runs on the GUI thread, inside curl_multi_socket_action.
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

    // Runs on the GUI thread, inside curl_multi_socket_action or curl_multi_remove_handle.
    static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void* socketData) {
        auto* self = static_cast<Private*>(user);
        auto* watch = static_cast<SocketWatch*>(socketData);
        if (what == CURL_POLL_REMOVE) {
            if (watch) {
                retire(watch->read);
                retire(watch->write);
                self->watches.removeOne(watch);
                delete watch;
            }
            return 0;
        }
        if (!watch) {
            watch = new SocketWatch;
            self->watches.append(watch);
            curl_multi_assign(self->multi.get(), socket, watch);
        }
        const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        self->watchFor(watch->read, socket, QSocketNotifier::Read, wantRead, CURL_CSELECT_IN);
        self->watchFor(watch->write, socket, QSocketNotifier::Write, wantWrite, CURL_CSELECT_OUT);
        return 0;
    }

    void watchFor(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type,
                  bool wanted, int action) {
        if (!wanted) {
            retire(notifier);
            return;
        }
        if (notifier)
            return;
        notifier = new QSocketNotifier(qintptr(socket), type, q);
        QObject::connect(notifier, &QSocketNotifier::activated, q,
                         [this, socket, action] { drive(socket, action); });
    }

    // Runs on the GUI thread; curl only asks for the timer here, it must not be driven from
    // inside this callback.
    static int onTimer(CURLM*, long milliseconds, void* user) {
        auto* self = static_cast<Private*>(user);
        if (milliseconds < 0)
            self->timer.stop();
        else
            self->timer.start(int(qMin(milliseconds, long(24 * 3600 * 1000))));
        return 0;
    }

    void drive(curl_socket_t socket, int action) {
        int running = 0;
        curl_multi_socket_action(multi.get(), socket, action, &running);
        while (easy) {
            int left = 0;
            CURLMsg* message = curl_multi_info_read(multi.get(), &left);
            if (!message)
                break;
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
                finish(message->data.result);
                return;
            }
        }
    }

    void stopTransfer() {
        timer.stop();
        if (easy) {
            curl_multi_remove_handle(multi.get(), easy.get());
            easy.reset();
        }
        // curl has told of every socket's end by now; what is left goes too.
        for (SocketWatch* watch : std::as_const(watches)) {
            retire(watch->read);
            retire(watch->write);
            delete watch;
        }
        watches.clear();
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
    , d(std::make_unique<Private>(this)) {
    initCurl();
    d->timer.setSingleShot(true);
    connect(&d->timer, &QTimer::timeout, this, [this] { d->drive(CURL_SOCKET_TIMEOUT, 0); });
    d->multi.reset(curl_multi_init());
    if (d->multi) {
        CURLM* m = d->multi.get();
        curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &Private::onSocket);
        curl_multi_setopt(m, CURLMOPT_SOCKETDATA, d.get());
        curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &Private::onTimer);
        curl_multi_setopt(m, CURLMOPT_TIMERDATA, d.get());
    }
}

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
    if (!d->multi) {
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
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Private::onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, d.get());
    if (curl_multi_add_handle(d->multi.get(), h) != CURLM_OK) {
        d->easy.reset();
        d->failLater(QStringLiteral("cannot start an HTTP transfer"));
    }
    // curl asks for its timer now; the transfer begins when it fires on the event loop.
}
