#include "tools/httpcheck.h"

#include "base/curlsetup.h"

#include <QElapsedTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Bytes of a status GET's body read before it is cut: its status and type are known by then.
constexpr size_t StatusBodyBytesWanted = 1;

struct Transfer {
    const std::atomic_bool* stop = nullptr;
    size_t wanted = 0;
    size_t received = 0;
    bool cut = false;
};

size_t onBody(char*, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t given = size * count;
    const size_t taken = std::min(given, transfer->wanted - transfer->received);
    transfer->received += taken;
    if (transfer->received < transfer->wanted)
        return given;
    // Returning less than given ends the transfer: the rest of the body is not wanted.
    transfer->cut = true;
    return 0;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->stop && transfer->stop->load() ? 1 : 0;
}

HttpAnswer ask(const QString& address, bool head, bool firstBytes, int timeoutMs,
               const std::atomic_bool* stop) {
    HttpAnswer answer;
    answer.finalAddress = address;
    CurlEasy easy(curl_easy_init());
    if (!easy) {
        answer.error = QStringLiteral("cannot start an HTTP transfer");
        return answer;
    }
    CURL* h = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray wire = curlWireUrl(address);
    curl_easy_setopt(h, CURLOPT_URL, wire.constData());
    CurlTransferOptions options;
    options.connectTimeoutSeconds = qMax(1, (timeoutMs + 999) / 1000);
    options.stallTimeoutSeconds = options.connectTimeoutSeconds;
    options.errorBuffer = errorText;
    applyCommonCurlOptions(h, options);
    // The status of an error page is the answer here, not a reason to stop early.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(qMax(1, timeoutMs)));
    Transfer transfer;
    transfer.stop = stop;
    transfer.wanted = firstBytes ? size_t(HttpCheck::FirstBytesWanted) : StatusBodyBytesWanted;
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (firstBytes)
        // Bytes without a status line are what is asked about here, not a failed transfer.
        curl_easy_setopt(h, CURLOPT_HTTP09_ALLOWED, 1L);
    else if (head)
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective)
        answer.finalAddress = QString::fromUtf8(effective);
    answer.contentType = type ? QString::fromUtf8(type) : QString();
    answer.status = int(status);

    answer.bytes = qint64(transfer.received);
    answer.more = transfer.cut;

    const bool cutOnPurpose = code == CURLE_WRITE_ERROR && transfer.received > 0;
    if (status > 0 && (code == CURLE_OK || cutOnPurpose)) {
        answer.outcome = HttpAnswer::Outcome::Answered;
        return answer;
    }
    if (firstBytes && transfer.received > 0 && (code == CURLE_OK || cutOnPurpose)) {
        // Bytes, but no status line before them: no HTTP server (or no longer one).
        answer.outcome = HttpAnswer::Outcome::NoAnswer;
        answer.error = QStringLiteral("no HTTP answer");
        return answer;
    }
    answer.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        answer.outcome = HttpAnswer::Outcome::Refused;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        answer.outcome = HttpAnswer::Outcome::TimedOut;
        break;
    default:
        answer.outcome = HttpAnswer::Outcome::NoAnswer;
        break;
    }
    return answer;
}

} // namespace

HttpCheck::HttpCheck(QObject* parent)
    : QObject(parent) {
    initCurl();
}

HttpCheck::~HttpCheck() {
    stopThread();
}

void HttpCheck::stopThread() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_stop = false;
}

HttpAnswer HttpCheck::look(const QString& address, Mode mode, int timeoutMs,
                           const std::atomic_bool* stop) {
    if (mode == Mode::FirstBytes)
        return ask(address, false, true, timeoutMs, stop);
    QElapsedTimer clock;
    clock.start();
    const HttpAnswer head = ask(address, true, false, timeoutMs, stop);
    // Servers that do not know HEAD answer it with an error status, or not at all; GET is
    // what a browser sends.
    const bool headWasEnough =
        (head.outcome == HttpAnswer::Outcome::Answered && head.status < 400) ||
        head.outcome == HttpAnswer::Outcome::Refused;
    const int left = timeoutMs - int(clock.elapsed());
    if (headWasEnough || left <= 0 || (stop && stop->load()))
        return head;
    return ask(address, false, false, left, stop);
}

void HttpCheck::start(const QString& address, Mode mode, int timeoutMs) {
    stopThread();
    m_thread = std::thread([this, address, mode, timeoutMs] {
        const HttpAnswer answer = look(address, mode, timeoutMs, &m_stop);
        // Queued to this object's thread; dropped there if this object is gone by then (the
        // destructor joins this thread first, so the object outlives the call itself).
        QMetaObject::invokeMethod(
            this, [this, answer] { emit finished(answer); }, Qt::QueuedConnection);
    });
}
