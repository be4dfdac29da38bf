#pragma once
// One copy of the program per desktop session. The first start takes the program's own name on
// the session bus (ServiceName); a later start hands its addresses (the command line's stream
// links and playlist files) to that copy and ends, and the copy that runs shows its window and
// plays what it was given. Without a session bus, or when the copy that runs does not answer,
// every start runs on its own, as it did before there was a hand-over.
//
// Lives on the GUI thread; claim() is called once, before the window is built.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* ServiceName = "org.lumraradio.LumraRadio";
    static constexpr const char* ObjectPath = "/org/lumraradio/LumraRadio";
    static constexpr const char* Interface = "org.lumraradio.LumraRadio";
    // How long a later start waits for the copy that runs to take its addresses (it answers from
    // its event loop, which a list download or a message box may hold for a while).
    static constexpr int HandOverTimeoutMs = 10000;
    // Addresses taken from one start at most, each at most LongestAddress characters: the
    // caller on the bus is the listener's own, but the bus is no reason to read without bound.
    static constexpr int MostAddresses = 16;
    static constexpr qsizetype LongestAddress = 2048;

    enum class Claim {
        First,      // this start holds the name: it runs, and later starts hand over to it
        HandedOver, // the copy that runs took the addresses: this start ends
        Alone,      // no session bus, or no answer: this start runs on its own
    };
    Q_ENUM(Claim)

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name on bus, or hands addresses to its holder.
    Claim claim(QDBusConnection bus, const QStringList& addresses);

    // A command-line argument as an address another process can open: a link with a scheme as
    // it stands, a file path (relative to this start's folder) or file: link as an absolute
    // file: link. Empty for an empty or overlong argument.
    static QString addressOfArgument(const QString& argument);

signals:
    // A later start (or this one's own command line, when the caller emits it) asked to show
    // the window and to play addresses (possibly none: only show it).
    void openRequested(const QStringList& addresses);

private:
    friend class SingleInstanceAdaptor;
    void takeHandOver(const QStringList& addresses);

    QDBusConnection m_bus{QString()};
    bool m_registered = false;
};
