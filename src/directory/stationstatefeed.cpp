/*
 * Fetches the station state document at an interval and holds the last good one until it is
 * replaced, refused or too old. fetchNow() starts a transfer, curl hands the answer to onHeader()
 * and onBody(), and transferDone() judges it and ends in finish(), which emits fetched(). One
 * transfer runs at a time, and its easy handle existing is what marks it as running. The held
 * states, their validators and the expiry timer belong together: hold() and dropStates() are where
 * the states change. A network failure leaves them alone, an unusable answer drops them.
 */
#include "directory/stationstatefeed.h"

#include "base/logging.h"
#include "directory/conditionalget.h"

#include <algorithm>

// A fetch keeps no more than any conditional GET: curl decodes the body itself, and the cost
// of the fetch is read from curl when it ends.
struct StationStateFeed::Transfer : ConditionalGet {};

StationStateFeed::StationStateFeed(const QString& url, const DownloadOptions& options,
                                   QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_options(options)
    , m_transfer(std::make_unique<Transfer>()) {
    // Replaces whatever body limit the caller's options carry, so onBody() stops at the size
    // fromJson() would refuse anyway.
    m_options.maxBytes = StationStates::MaxBytes;
    m_interval.setInterval(DefaultInterval);
    connect(&m_interval, &QTimer::timeout, this, &StationStateFeed::fetchNow);
    m_expiry.setSingleShot(true);
    // Drops the states even when no fetch succeeds any more, so that listeners hear of it through
    // statesChanged() without asking.
    connect(&m_expiry, &QTimer::timeout, this, [this] {
        qCDebug(lcDirectory) << "the station states of" << m_states.checked() << "are too old";
        dropStates();
    });
}

StationStateFeed::~StationStateFeed() {
    // A running transfer is taken off the driver while this object is still whole, since curl
    // holds this as the argument of both callbacks.
    if (m_transfer->easy)
        m_transfer->driver.remove(m_transfer->easy.get());
}

void StationStateFeed::setInterval(std::chrono::milliseconds interval) {
    m_interval.setInterval(interval);
}

void StationStateFeed::start() {
    // The timer first fires after a full interval, hence the fetch right away.
    m_interval.start();
    fetchNow();
}

void StationStateFeed::stop() {
    // Held states stay, and m_expiry goes on running, so they still age out after stop().
    m_interval.stop();
    if (m_transfer->easy) {
        m_transfer->driver.remove(m_transfer->easy.get());
        m_transfer->easy.reset();
    }
}

bool StationStateFeed::isFetching() const {
    return bool(m_transfer->easy);
}

std::optional<StationState> StationStateFeed::stateOf(const QString& link) const {
    // Age is tested again at each call: a station checked well before the document was written
    // stops counting before m_expiry fires.
    return m_states.stateAt(link, QDateTime::currentDateTimeUtc());
}

QHash<QString, QString> StationStateFeed::songsOnAir() const {
    // Taken once, so that all stations are judged at the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QHash<QString, QString> songs;
    for (auto it = m_states.entries().cbegin(); it != m_states.entries().cend(); ++it) {
        const std::optional<StationState> state = m_states.stateAt(it.key(), now);
        if (state && state->plays() && !state->song.isEmpty())
            songs.insert(it.key(), state->song);
    }
    return songs;
}

// Runs on the event loop, inside the driver's curl_multi_socket_action.
size_t StationStateFeed::onBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<StationStateFeed*>(user);
    Transfer& t = *self->m_transfer;
    const qint64 bytes = qint64(size * count);
    // Tested before appending, so the body never grows past the limit; a body of exactly maxBytes
    // is accepted.
    if (t.body.size() + bytes > self->m_options.maxBytes) {
        t.tooLarge = true;
        return 0; // short of the count: curl ends with CURLE_WRITE_ERROR
    }
    t.body.append(data, bytes);
    return size_t(bytes);
}

size_t StationStateFeed::onHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<StationStateFeed*>(user);
    Transfer& t = *self->m_transfer;
    const qint64 bytes = qint64(size * count);
    if (!t.countHeaderBytes(bytes))
        return 0;
    // data is not null-terminated, so the length has to be given.
    if (QByteArray(data, bytes).startsWith("HTTP/"))
        t.body.clear(); // another answer after a redirect
    return size_t(bytes);
}

void StationStateFeed::fetchNow() {
    Transfer& t = *m_transfer;
    // A timer tick during a slow transfer is skipped, not queued; the next tick tries again.
    if (t.easy)
        return;
    CURL* h = t.open(m_url, m_options, m_options.stallTimeoutSeconds);
    if (!h) {
        // Queued so that fetched() is not emitted from inside start(), before the caller has gone
        // on. With this as context, the call is dropped if the object is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] { finish(Result::Failed, QStringLiteral("cannot start an HTTP transfer")); },
            Qt::QueuedConnection);
        return;
    }
    // Decoded by curl: a cut body is no whole JSON document, and the limit counts what is
    // decoded, so a compressed answer cannot unpack beyond it.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &StationStateFeed::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &StationStateFeed::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    // Only a document held can be "not modified".
    const bool held = !m_states.checked().isNull();
    t.sendValidators(nullptr, held ? m_etag : QByteArray(), held ? m_lastModified : QByteArray());
    if (!t.driver.add(h, [this](CURLcode code) { transferDone(int(code)); })) {
        // Without the reset the failed handle would count as a running transfer and block later
        // fetches.
        t.easy.reset();
        QMetaObject::invokeMethod(
            this,
            [this] { finish(Result::Failed, QStringLiteral("cannot start an HTTP transfer")); },
            Qt::QueuedConnection);
    }
}

void StationStateFeed::transferDone(int curlCode) {
    Transfer& t = *m_transfer;
    const auto code = CURLcode(curlCode);
    long status = 0;
    // Everything wanted from the handle and the headers is read first, as both are released below.
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    long requestSize = 0, headerSize = 0;
    curl_off_t bodySize = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_REQUEST_SIZE, &requestSize);
    curl_easy_getinfo(t.easy.get(), CURLINFO_HEADER_SIZE, &headerSize);
    curl_easy_getinfo(t.easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &bodySize);
    m_requestBytes = requestSize;
    m_receivedBytes = headerSize + qint64(bodySize);
    const QByteArray etag = t.validator("ETag");
    const QByteArray lastModified = t.validator("Last-Modified");
    const QByteArray body = std::exchange(t.body, QByteArray());
    // curl's own message for this transfer is preferred; the general text for the code stands in
    // when there is none.
    const QString curlText =
        QString::fromUtf8(t.curlError[0] ? t.curlError : curl_easy_strerror(code));
    // Released before finish(), so that a slot on fetched() may start the next fetch at once;
    // fetchNow() would otherwise return early.
    t.easy.reset(); // the driver has taken it off already
    t.headers.reset();

    // The two size flags are tested before the code: a callback that stops the transfer makes curl
    // report a write error, which would pass below as a network failure and keep the old states.
    if (t.headersTooLarge)
        return finish(Result::NoState,
                      QStringLiteral("header lines beyond %1 bytes").arg(m_options.maxHeaderBytes));
    if (t.tooLarge)
        return finish(
            Result::NoState,
            QStringLiteral("the document is larger than %1 bytes").arg(m_options.maxBytes));
    // The server has answered, with an error status, so this is NoState and not Failed.
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return finish(Result::NoState, QStringLiteral("HTTP status %1").arg(status));
    if (code != CURLE_OK)
        return finish(Result::Failed, curlText);
    // The held states stay and m_expiry is not restarted: the document's own time has not changed,
    // so neither has its end. A 304 to a request without validators falls through to the status
    // test.
    if (status == 304 && t.conditional)
        return finish(Result::NotModified);
    if (status != 200 && status != 203)
        return finish(Result::NoState, QStringLiteral("HTTP status %1").arg(status));
    QString why;
    std::optional<StationStates> states = StationStates::fromJson(body, &why);
    if (!states)
        return finish(Result::NoState, why);
    // A readable document can still be stale, for example when the server goes on serving an old
    // one.
    if (!states->isCurrentAt(QDateTime::currentDateTimeUtc()))
        return finish(Result::NoState, QStringLiteral("the document of %1 is not current")
                                           .arg(states->checked().toString(Qt::ISODate)));
    // Stored only with a document that was accepted, so the next request never asks about one that
    // was turned down.
    m_etag = etag;
    m_lastModified = lastModified;
    // Held before finish(), so slots on fetched() already find the new states. A slot on
    // statesChanged() runs earlier and still sees the previous m_lastResult.
    hold(std::move(*states));
    finish(Result::Updated);
}

void StationStateFeed::hold(StationStates states) {
    m_states = std::move(states);
    const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(m_states.expiresAt());
    // A document checked 10 minutes ago gets 20 minutes, 1,200,000 ms. One dated 5 minutes ahead
    // would get 35 and is cut to 30; one that ran out meanwhile gets 0 and goes at the next turn
    // of the event loop. Starting the timer again replaces the old deadline.
    m_expiry.start(int(std::clamp<qint64>(left, 0, qint64(StationStates::MaxAge.count()) * 60000)));
    emit statesChanged();
}

void StationStateFeed::dropStates() {
    m_expiry.stop();
    // The validators must go with the states: a later 304 would otherwise confirm a document that
    // is no longer held.
    m_etag.clear();
    m_lastModified.clear();
    // Judged by the document's time, not by its stations, so dropping a document with no stations
    // is announced too, while repeated failures with nothing held are not.
    const bool had = !m_states.checked().isNull();
    m_states = StationStates();
    if (had)
        emit statesChanged();
}

void StationStateFeed::finish(Result result, const QString& why) {
    // Set before any signal, so slots can read the result and the reason. For NoState,
    // statesChanged() comes before fetched().
    m_lastResult = result;
    m_lastError = why;
    if (result == Result::NoState)
        dropStates();
    if (result != Result::Updated && result != Result::NotModified)
        qCDebug(lcDirectory) << "no station states from" << loggableUrl(m_url) << ':' << why;
    emit fetched(result);
}
