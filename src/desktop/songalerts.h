#pragma once
// "Javi kad svira": the texts the listener waits for (an artist, a song) and the alerts they
// give. A song matches a text when the text, folded as the station search folds (case and
// diacritics), is part of the song, folded the same way. Each song on each station alerts once
// (until that station plays something else); the station the listener hears gives no alert,
// its songs only count as seen. Alerts go out through the desktop's notification service
// (org.freedesktop.Notifications) with an action "Slusaj" that asks for the station; when
// notifications are off or no service answers, alerted() says so and the window marks the
// station's row instead. The texts are kept in the listener's state file ([SongAlerts]).
//
// GUI thread. Owned by the window (or a test); D-Bus calls are asynchronous.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class SongAlerts : public QObject {
    Q_OBJECT
public:
    static constexpr int MostTexts = 100;
    static constexpr int LongestText = 200;
    // How long the desktop shows one, milliseconds.
    static constexpr int ShowTime = 10000;

    explicit SongAlerts(QDBusConnection bus = QDBusConnection::sessionBus(),
                        QObject* parent = nullptr);

    QStringList texts() const { return m_texts; }
    // Blanks around it go, it is cut to LongestText characters (whole characters); false when
    // nothing is left, it is there already (folded), or MostTexts are kept.
    bool add(const QString& text);
    void remove(int index);
    // From the state file; bounded as add() bounds.
    void setTexts(const QStringList& texts);

    // Whether song matches one of the texts.
    bool matches(const QString& song) const;

    // Desktop notifications may be shown (the listener's Notifications choice).
    void setNotificationsEnabled(bool on) { m_notificationsEnabled = on; }
    bool notificationsEnabled() const { return m_notificationsEnabled; }

    // The songs on air of the list's stations (by link, from the station states), with their
    // captions; onAirLink: the station the listener hears (no alert for it).
    void check(const QHash<QString, QString>& songsByLink,
               const QHash<QString, QString>& captionsByLink, const QString& onAirLink);
    // A song of the station the listener hears: seen, never alerted.
    void noteOnAir(const QString& link, const QString& song);

    // The notification's summary: "„Dino Merlin – Jorgovani“ svira na Radio X".
    static QString alertText(const QString& song, const QString& station);
    // The stations whose row is marked (alerted without a notification), by link.
    QSet<QString> markedLinks() const { return m_marked; }
    void clearMark(const QString& link);

signals:
    void textsChanged();
    // song on the station of link matched; notified: a notification went out (else its row
    // is marked).
    void alerted(const QString& link, const QString& song, bool notified);
    void marksChanged();
    // The listener chose "Slusaj" on an alert.
    void listenRequested(const QString& link, const QString& caption);

private slots:
    void onActionInvoked(uint id, const QString& action);

private:
    void alert(const QString& link, const QString& caption, const QString& song);
    void mark(const QString& link);

    QDBusConnection m_bus;
    QStringList m_texts;
    QStringList m_folded;
    bool m_notificationsEnabled = false;
    // The song each station alerted (or was heard) with last.
    QHash<QString, QString> m_seen;
    QSet<QString> m_marked;
    struct Shown {
        QString link;
        QString caption;
    };
    QHash<uint, Shown> m_shown; // by the service's id
};
