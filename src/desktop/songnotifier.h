#pragma once
// Desktop notifications of a song change, through the desktop's notification service
// (org.freedesktop.Notifications on the session bus, no library of its own): one notification
// from "Lumra Radio" with the program's icon, replaced in place by the next song rather than a
// stack of them. Off unless the listener chose it (the state file's Notifications); quiet while
// the caller says the listener is looking (the window is active). No service on the bus:
// nothing is shown and nothing goes wrong. Calls are asynchronous: a slow or hung service never
// holds the program. GUI thread.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

class SongNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Service = "org.freedesktop.Notifications";
    static constexpr const char* Path = "/org/freedesktop/Notifications";
    static constexpr const char* IconName = "org.lumraradio.LumraRadio";
    // How long the desktop shows one, milliseconds.
    static constexpr int ShowTime = 6000;

    // bus: where the service is looked for (the session bus by default).
    explicit SongNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    // Switches it on or off; not written anywhere (the session keeps the choice).
    void setEnabled(bool enabled);
    // While quiet() is true nothing is shown (the window sets: "I am the active window").
    void setQuietWhile(std::function<bool()> quiet) { m_quiet = std::move(quiet); }

    // Shows song on station, replacing the one shown last; false when nothing was sent (off,
    // quiet, no bus, an empty song).
    bool notify(const QString& station, const QString& song);
    // The service's id of the notification shown last; 0 before the first answer.
    uint lastId() const { return m_id; }

signals:
    // The service answered a notification (with its id) or failed to (id 0).
    void answered(uint id);

private:
    QDBusConnection m_bus;
    std::function<bool()> m_quiet;
    bool m_enabled = false;
    uint m_id = 0;
};
