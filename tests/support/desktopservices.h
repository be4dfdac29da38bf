#pragma once
// Stand-ins for two desktop services on a test's private session bus, each on a connection of
// its own: a notification service (org.freedesktop.Notifications) that records every Notify
// and answers as a daemon does (a new id, or the id it was asked to replace), and a tray host's
// StatusNotifierWatcher (org.kde.StatusNotifierWatcher) that says a host is there and records
// the items that register. The watcher answers from a thread of its own, since Qt asks it
// synchronously from the GUI thread whether a host is there.

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
    int timeout = 0;
    QStringList actions; // key, label, key, label ...
    uint id = 0;         // the id it answered
};

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    NotificationService() = default;
    ~NotificationService() override { stop(); }
    // Connects to the bus at address and takes the service's name; false when it cannot.
    bool start(const QString& address);
    void stop();

    QList<NotifyCall> calls;
    // As a daemon does when the listener chooses an action of notification id.
    bool invokeAction(uint id, const QString& key);

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                             const QString& summary, const QString& body,
                             const QStringList& actions, const QVariantMap& hints, int timeout);
    Q_SCRIPTABLE QStringList GetCapabilities() {
        return {QStringLiteral("body"), QStringLiteral("actions")};
    }
    Q_SCRIPTABLE void CloseNotification(uint) {}

private:
    QString m_name;
    uint m_next = 0;
};

class StatusNotifierWatcherObject;

class StatusNotifierWatcher {
public:
    ~StatusNotifierWatcher() { stop(); }
    // Starts the watcher's thread, connected to the bus at address; false when the name
    // cannot be taken.
    bool start(const QString& address);
    void stop();
    // The services (or service and path) of the items that registered so far.
    QStringList items() const;

private:
    QThread m_thread;
    StatusNotifierWatcherObject* m_object = nullptr;
};

class StatusNotifierWatcherObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    QStringList items() const {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    mutable QMutex m_mutex;
    QStringList m_items;
    QString m_name;

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}
    // Runs in the watcher's thread.
    void connectTo(const QString& address, bool* ok);

signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& service);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();
};
