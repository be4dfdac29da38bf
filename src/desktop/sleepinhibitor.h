#pragma once
// Keeps the computer from suspending when idle while a station plays: asks the desktop through
// its portal (org.freedesktop.portal.Inhibit, flag Suspend), else the screen saver service
// (org.freedesktop.ScreenSaver), else logind on the system bus (org.freedesktop.login1, "idle",
// block), the first that answers. Released when playing ends (Stop, a failure, the end of the
// program) or when the listener switches it off. No service at all: nothing is kept and
// nothing goes wrong. Every call is asynchronous, so a slow or hung service never holds the
// program; a release asked while an ask is on its way is done once the answer comes. GUI
// thread.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class SleepInhibitor : public QObject {
    Q_OBJECT
public:
    // Which service holds the inhibition now.
    enum class Holder { None, Portal, ScreenSaver, Login };
    Q_ENUM(Holder)

    static constexpr const char* Reason = "Lumra Radio svira";
    // The portal's flag for suspending the computer.
    static constexpr uint PortalSuspend = 4;

    // session: the desktop's portal and screen saver; system: logind.
    explicit SleepInhibitor(QDBusConnection session = QDBusConnection::sessionBus(),
                            QDBusConnection system = QDBusConnection::systemBus(),
                            QObject* parent = nullptr);
    // Releases what is held.
    ~SleepInhibitor() override;

    // The listener's choice (on unless switched off); off releases at once.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Whether a station plays now.
    void setPlaying(bool playing);

    Holder holder() const { return m_holder; }
    // Whether an ask is still on its way to a service.
    bool isAsking() const { return m_asking; }

signals:
    // The inhibition was taken (holder() says by whom) or let go (Holder::None).
    void holderChanged(SleepInhibitor::Holder holder);

private:
    bool wanted() const { return m_enabled && m_playing; }
    void follow();
    void ask(Holder from);
    void taken(Holder holder);
    void release();

    QDBusConnection m_session;
    QDBusConnection m_system;
    bool m_enabled = true;
    bool m_playing = false;
    bool m_asking = false;
    Holder m_holder = Holder::None;
    QString m_request;               // the portal's request handle
    uint m_cookie = 0;               // the screen saver's cookie
    QDBusUnixFileDescriptor m_login; // logind's lock: held while open
};
