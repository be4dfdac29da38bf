#include "playback/streamprobe.h"

#include "base/curlmultidriver.h"
#include "base/curlsetup.h"
#include "base/logging.h"

#include <QUrl>

struct StreamProbe::Private {
    explicit Private(StreamProbe* probe)
        : q(probe) {}

    StreamProbe* q;
    CurlMultiDriver driver;
    CurlEasy easy;
    QByteArray wireUrl;
    // Counts the looks started; a late word about an earlier one is dropped.
    quint64 generation = 0;
    bool sawBody = false;
    char curlError[CURL_ERROR_SIZE] = {};

    // Runs on the GUI thread, inside the driver's curl_multi_socket_action: the first bytes
    // of the body are all a look needs, the transfer stops there.
    static size_t onData(char*, size_t, size_t, void* user) {
        static_cast<Private*>(user)->sawBody = true;
        return 0;
    }

    bool isStream() const {
        long status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        char* type = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &type);
        // A web page in the stream's place (a portal, a server's own status page) is no stream.
        const bool page = type && QByteArray(type).trimmed().toLower().startsWith("text/html");
        return sawBody && status >= 200 && status < 300 && !page;
    }

    void stopTransfer() {
        if (easy) {
            driver.remove(easy.get());
            easy.reset();
        }
    }

    void finish(CURLcode code) {
        const bool stream = isStream();
        if (!stream)
            qCDebug(lcPlayback) << "stream not back yet:"
                                << (curlError[0] ? curlError : curl_easy_strerror(code));
        stopTransfer();
        // The slot may start another look: nothing of this one is touched afterwards.
        emit q->answered(stream);
    }

    void failLater() {
        QMetaObject::invokeMethod(
            q,
            [this, started = generation] {
                if (started == generation)
                    emit q->answered(false);
            },
            Qt::QueuedConnection);
    }
};

StreamProbe::StreamProbe(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this)) {}

StreamProbe::~StreamProbe() {
    d->stopTransfer();
}

bool StreamProbe::canProbe(const QString& address) {
    const QString scheme = QUrl(address, QUrl::TolerantMode).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool StreamProbe::isRunning() const {
    return bool(d->easy);
}

void StreamProbe::cancel() {
    ++d->generation;
    d->stopTransfer();
}

void StreamProbe::start(const QString& address) {
    cancel();
    d->sawBody = false;
    d->curlError[0] = '\0';
    d->wireUrl = curlWireUrl(address);
    if (!d->driver.isValid() || !canProbe(address)) {
        d->failLater();
        return;
    }
    d->easy.reset(curl_easy_init());
    CURL* h = d->easy.get();
    if (!h) {
        d->failLater();
        return;
    }
    curl_easy_setopt(h, CURLOPT_URL, d->wireUrl.constData());
    CurlTransferOptions options;
    options.stallTimeoutSeconds = 0; // the deadline below covers a held connection
    options.maxRedirects = 5;
    options.errorBuffer = d->curlError;
    applyCommonCurlOptions(h, options);
    // The whole look, and its connection attempt, within the deadline (the common options
    // count in whole seconds).
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(DeadlineMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(DeadlineMs));
    // The proxy the stream itself goes through (see MediaEngine).
    applyCurlProxy(h, address);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Private::onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, d.get());
    if (!d->driver.add(h, [this](CURLcode code) { d->finish(code); })) {
        d->easy.reset();
        d->failLater();
    }
}
