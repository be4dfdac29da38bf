/*
 * Runs a small state machine over D-Bus. Two switches, enabled and playing, say whether an
 * inhibition is wanted, and follow() compares that with m_holder to ask or release. ask() tries
 * one service and, when refused, the next; taken() records the one that agreed, and release()
 * undoes whatever m_holder names. While m_asking is set follow() does nothing, so the handler of
 * the answer has to look at wanted() again.
 */
#include "desktop/sleepinhibitor.h"

#include "base/logging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString PortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString PortalRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString ScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString ScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString LoginService = QStringLiteral("org.freedesktop.login1");
const QString LoginPath = QStringLiteral("/org/freedesktop/login1");
const QString LoginManager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection session, QDBusConnection system, QObject* parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_system(std::move(system)) {}

// Clearing m_playing first makes wanted() false, so a slot that release() reaches through
// holderChanged cannot start a new ask from an object being destroyed.
SleepInhibitor::~SleepInhibitor() {
    m_playing = false;
    release();
}

void SleepInhibitor::setEnabled(bool enabled) {
    m_enabled = enabled;
    follow();
}

void SleepInhibitor::setPlaying(bool playing) {
    m_playing = playing;
    follow();
}

void SleepInhibitor::follow() {
    // An answer on its way decides once it comes (see ask()).
    if (m_asking)
        return;
    // Only a mismatch acts: a second setPlaying(true) with a holder in place sends nothing. After
    // every service refused, m_holder is still None, so the next setter call that leaves wanted()
    // true starts again at the portal.
    if (wanted() && m_holder == Holder::None)
        ask(Holder::Portal);
    else if (!wanted() && m_holder != Holder::None)
        release();
}

void SleepInhibitor::ask(Holder from) {
    QDBusMessage call;
    QDBusConnection* bus = &m_session;
    switch (from) {
    case Holder::Portal: {
        call = QDBusMessage::createMethodCall(PortalService, PortalPath, PortalInhibit,
                                              QStringLiteral("Inhibit"));
        QVariantMap options;
        options.insert(QStringLiteral("reason"), QString::fromUtf8(Reason));
        // QtDBus builds the call's signature from the C++ types, so the flag has to stay a uint to
        // arrive as the unsigned integer the portal expects.
        call << QString() << PortalSuspend << options;
        break;
    }
    case Holder::ScreenSaver:
        call = QDBusMessage::createMethodCall(ScreenSaverService, ScreenSaverPath,
                                              ScreenSaverService, QStringLiteral("Inhibit"));
        call << QStringLiteral("Lumra Radio") << QString::fromUtf8(Reason);
        break;
    case Holder::Login:
        bus = &m_system;
        call = QDBusMessage::createMethodCall(LoginService, LoginPath, LoginManager,
                                              QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << QStringLiteral("Lumra Radio") << QString::fromUtf8(Reason)
             << QStringLiteral("block");
        break;
    case Holder::None:
        return;
    }
    const auto next = [from] {
        switch (from) {
        case Holder::Portal:
            return Holder::ScreenSaver;
        case Holder::ScreenSaver:
            return Holder::Login;
        default:
            return Holder::None;
        }
    };
    // A bus that is down counts as a refusal without a call. With no session bus, Portal passes to
    // ScreenSaver and that to Login, which uses the system bus.
    if (!bus->isConnected()) {
        if (next() != Holder::None)
            ask(next());
        return;
    }
    m_asking = true;
    // The watcher is a child of this object and goes with it, so the handler cannot run after the
    // inhibitor is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, from, next](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                // Cleared first: ask() below sets it again for the next service, and a slot of
                // holderChanged that calls a setter needs follow() to act.
                m_asking = false;
                const QDBusMessage reply = w->reply();
                if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
                    qCDebug(lcPlayback)
                        << "sleep inhibition refused by" << from << ":" << reply.errorMessage();
                    // The chain goes on only while wanted: if playing stopped during the portal's
                    // call, its refusal ends the matter and the screen saver is not asked.
                    if (next() != Holder::None && wanted())
                        ask(next());
                    else if (next() == Holder::None)
                        qCDebug(lcPlayback) << "no desktop service keeps the computer awake";
                    return;
                }
                // What the first argument is depends on who answered: an object path, a number or
                // a descriptor. Each is kept because release() needs it to let go.
                const QVariant value = reply.arguments().constFirst();
                switch (from) {
                case Holder::Portal:
                    m_request = qdbus_cast<QDBusObjectPath>(value).path();
                    break;
                case Holder::ScreenSaver:
                    m_cookie = value.toUInt();
                    break;
                case Holder::Login:
                    m_login = qdbus_cast<QDBusUnixFileDescriptor>(value);
                    break;
                case Holder::None:
                    break;
                }
                taken(from);
            });
}

void SleepInhibitor::taken(Holder holder) {
    m_holder = holder;
    qCDebug(lcPlayback) << "sleep inhibited by" << holder;
    emit holderChanged(holder);
    // Playing ended (or the listener switched it off) while the ask was on its way.
    if (!wanted())
        release();
}

void SleepInhibitor::release() {
    switch (m_holder) {
    case Holder::Portal:
        if (!m_request.isEmpty())
            m_session.asyncCall(QDBusMessage::createMethodCall(
                PortalService, m_request, PortalRequest, QStringLiteral("Close")));
        m_request.clear();
        break;
    case Holder::ScreenSaver: {
        QDBusMessage call = QDBusMessage::createMethodCall(
            ScreenSaverService, ScreenSaverPath, ScreenSaverService, QStringLiteral("UnInhibit"));
        call << m_cookie;
        m_session.asyncCall(call);
        m_cookie = 0;
        break;
    }
    case Holder::Login:
        // logind lets go when the last copy of the descriptor closes.
        m_login = QDBusUnixFileDescriptor();
        break;
    case Holder::None:
        return;
    }
    // Reset before the signal, so a slot reading holder() sees None. The calls above are not
    // waited for; the state changes whether or not the service answers.
    m_holder = Holder::None;
    qCDebug(lcPlayback) << "sleep no longer inhibited";
    emit holderChanged(Holder::None);
}
