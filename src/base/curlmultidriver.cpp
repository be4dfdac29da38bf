#include "base/curlmultidriver.h"

#include <QPointer>
#include <QSocketNotifier>

namespace {

void retire(QSocketNotifier*& notifier) {
    if (!notifier)
        return;
    // It may be the very notifier whose signal runs right now.
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

} // namespace

CurlMultiDriver::CurlMultiDriver(QObject* parent)
    : QObject(parent) {
    initCurl();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
    m_multi.reset(curl_multi_init());
    if (!m_multi)
        return;
    CURLM* m = m_multi.get();
    curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &CurlMultiDriver::onSocket);
    curl_multi_setopt(m, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &CurlMultiDriver::onTimer);
    curl_multi_setopt(m, CURLMOPT_TIMERDATA, this);
}

CurlMultiDriver::~CurlMultiDriver() {
    m_timer.stop();
    for (auto it = m_done.cbegin(); it != m_done.cend(); ++it)
        curl_multi_remove_handle(m_multi.get(), it.key());
    m_done.clear();
    // curl has told of every socket's end by now; what is left goes too.
    for (SocketWatch* watch : std::as_const(m_watches)) {
        retire(watch->read);
        retire(watch->write);
        delete watch;
    }
    m_watches.clear();
}

bool CurlMultiDriver::add(CURL* easy, Done done) {
    if (!m_multi || !easy || m_done.contains(easy))
        return false;
    if (curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK)
        return false;
    m_done.insert(easy, std::move(done));
    // curl asks for its timer now; the transfer begins when it fires on the event loop.
    return true;
}

void CurlMultiDriver::remove(CURL* easy) {
    if (m_done.remove(easy))
        curl_multi_remove_handle(m_multi.get(), easy);
    if (m_done.isEmpty())
        m_timer.stop();
}

// Runs on the owner's thread, inside curl_multi_socket_action or curl_multi_remove_handle.
int CurlMultiDriver::onSocket(CURL*, curl_socket_t socket, int what, void* user, void* socketData) {
    auto* self = static_cast<CurlMultiDriver*>(user);
    auto* watch = static_cast<SocketWatch*>(socketData);
    if (what == CURL_POLL_REMOVE) {
        if (watch)
            self->dropWatch(watch);
        return 0;
    }
    if (!watch) {
        watch = new SocketWatch;
        self->m_watches.append(watch);
        curl_multi_assign(self->m_multi.get(), socket, watch);
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    self->watchFor(watch->read, socket, QSocketNotifier::Read, wantRead, CURL_CSELECT_IN);
    self->watchFor(watch->write, socket, QSocketNotifier::Write, wantWrite, CURL_CSELECT_OUT);
    return 0;
}

void CurlMultiDriver::dropWatch(SocketWatch* watch) {
    retire(watch->read);
    retire(watch->write);
    m_watches.removeOne(watch);
    delete watch;
}

void CurlMultiDriver::watchFor(QSocketNotifier*& notifier, curl_socket_t socket, int type,
                               bool wanted, int action) {
    if (!wanted) {
        retire(notifier);
        return;
    }
    if (notifier)
        return;
    notifier = new QSocketNotifier(qintptr(socket), QSocketNotifier::Type(type), this);
    connect(notifier, &QSocketNotifier::activated, this,
            [this, socket, action] { drive(socket, action); });
}

// Runs on the owner's thread; curl only asks for the timer here, it must not be driven from
// inside this callback.
int CurlMultiDriver::onTimer(CURLM*, long milliseconds, void* user) {
    auto* self = static_cast<CurlMultiDriver*>(user);
    if (milliseconds < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(qMin(milliseconds, long(24 * 3600 * 1000))));
    return 0;
}

void CurlMultiDriver::drive(curl_socket_t socket, int action) {
    int running = 0;
    curl_multi_socket_action(m_multi.get(), socket, action, &running);
    const QPointer<CurlMultiDriver> self(this);
    for (;;) {
        int left = 0;
        CURLMsg* message = curl_multi_info_read(m_multi.get(), &left);
        if (!message)
            break;
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        Done done = m_done.take(easy);
        curl_multi_remove_handle(m_multi.get(), easy);
        if (done)
            done(result);
        // The call may have deleted the driver, or started transfers of its own.
        if (!self)
            return;
    }
}
