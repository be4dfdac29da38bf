#pragma once
// Desktop notifications of a song change, through the desktop's notification service
// (org.freedesktop.Notifications on the session bus, no library of its own): one notification
// from "Lumra Radio" with the program's icon, replaced in place by the next song rather than a
// stack of them, and at most one every Spacing: titles that change faster wait, and the last of
// them is shown when the time has come (a station naming 100 titles a second sent 3,023 calls in
// 30 s before). Off unless the listener chose it (the state file's Notifications); quiet while
// the caller says the listener is looking (the window is active). No service on the bus:
// nothing is shown and nothing goes wrong. Calls are asynchronous: a slow or hung service never
// holds the program. GUI thread.

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

class SongNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Service = "org.freedesktop.Notifications";
    static constexpr const char* Path = "/org/freedesktop/Notifications";
    static constexpr const char* IconName = "org.lumraradio.LumraRadio";
    // How long the desktop shows one, milliseconds.
    static constexpr int ShowTime = 6000;
    // The shortest time between two notifications, milliseconds.
    static constexpr int Spacing = 5000;

    // bus: where the service is looked for (the session bus by default).
    explicit SongNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    // Switches it on or off; not written anywhere (the session keeps the choice).
    void setEnabled(bool enabled);
    // While quiet() is true nothing is shown (the window sets: "I am the active window").
    void setQuietWhile(std::function<bool()> quiet) { m_quiet = std::move(quiet); }

    // Shows song on station, replacing the one shown last, now or once Spacing has passed since
    // the last one (a song named meanwhile takes its place); false when nothing is to be sent
    // (off, quiet, no bus, an empty song).
    bool notify(const QString& station, const QString& song);
    // The service's id of the notification shown last; 0 before the first answer.
    uint lastId() const { return m_id; }

signals:
    // The service answered a notification (with its id) or failed to (id 0).
    void answered(uint id);

private:
    void send();

    QDBusConnection m_bus;
    QTimer* m_wait;
    QElapsedTimer m_sent; // since the last notification was sent
    QString m_station;    // what is to be shown next
    QString m_song;
    std::function<bool()> m_quiet;
    bool m_enabled = false;
    uint m_id = 0;
};
