/*
 * Puts two fake desktop services on a bus, each under a fixed connection name that later calls use
 * to find the connection again. Notifications are answered and recorded in the thread that handles
 * the service object. The watcher's object lives in a thread of its own, so its item list is
 * guarded by a mutex and start() waits for that thread to connect.
 */
#include "desktopservices.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {
// Only slots and signals marked Q_SCRIPTABLE are exported, which keeps connectTo, a public slot,
// off the bus.
constexpr auto ServiceOptions = QDBusConnection::ExportScriptableSlots |
                                QDBusConnection::ExportScriptableSignals |
                                QDBusConnection::ExportAllProperties;
}

bool NotificationService::start(const QString& address) {
    m_name = QStringLiteral("test-notifications");
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_name);
    return bus.isConnected() &&
           bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              ServiceOptions) &&
           bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

// Clearing the name makes a second call, such as the destructor's, do nothing.
void NotificationService::stop() {
    if (m_name.isEmpty())
        return;
    QDBusConnection bus(m_name);
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(m_name);
    m_name.clear();
}

uint NotificationService::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                 const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap& hints,
                                 int timeout) {
    // New ids start above 40: the first is 41, the next 42. A replacement keeps its id and leaves
    // the counter alone.
    const uint id = replacesId ? replacesId : ++m_next + 40;
    calls.append({appName, replacesId, appIcon, summary, body, hints, timeout, actions, id});
    return id;
}

bool NotificationService::invokeAction(uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << key;
    return !m_name.isEmpty() && QDBusConnection(m_name).send(signal);
}

bool StatusNotifierWatcher::start(const QString& address) {
    m_object = new StatusNotifierWatcherObject;
    m_object->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_object, &QObject::deleteLater);
    m_thread.start();
    bool ok = false;
    // Blocks until connectTo has run in the other thread, so the pointer to the local ok stays
    // valid. Calling start() from that thread would deadlock.
    QMetaObject::invokeMethod(m_object, "connectTo", Qt::BlockingQueuedConnection,
                              Q_ARG(QString, address), Q_ARG(bool*, &ok));
    return ok;
}

void StatusNotifierWatcher::stop() {
    if (!m_object)
        return;
    // Copied first, because the object is deleted as its thread finishes.
    const QString name = m_object->m_name;
    m_thread.quit();
    m_thread.wait();
    m_object = nullptr;
    QDBusConnection::disconnectFromBus(name);
}

QStringList StatusNotifierWatcher::items() const {
    return m_object ? m_object->items() : QStringList();
}

void StatusNotifierWatcherObject::connectTo(const QString& address, bool* ok) {
    m_name = QStringLiteral("test-watcher");
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_name);
    *ok = bus.isConnected() &&
          bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, ServiceOptions) &&
          bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void StatusNotifierWatcherObject::RegisterStatusNotifierItem(const QString& service) {
    // An item may give its path only; then the caller's name is its service.
    QString item = service;
    // For example, "/Item" from caller ":1.7" is recorded as ":1.7/Item".
    if (service.startsWith(u'/') && calledFromDBus())
        item = message().service() + service;
    {
        // Unlocked before the signal, so a directly connected slot can call items() without
        // deadlock.
        QMutexLocker lock(&m_mutex);
        m_items.append(item);
    }
    emit StatusNotifierItemRegistered(item);
}
