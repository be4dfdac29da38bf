#pragma once
// The world's station directory (the radio-browser API: a public, free community directory,
// or a server of the list maintainer's speaking the same API), searched by station name from
// the same search line as the list. One search at a time on the event loop of the thread that
// owns it (curl's multi interface, CurlMultiDriver): a new search supersedes the one under
// way, nothing ever waits on the network. Only the typed text goes to the directory, and only
// to it; a play is counted there as the API asks (/json/url/{uuid}); every request names the
// program in its User-Agent. Bounded like the list: 10 s to connect, an answer within
// AnswerDeadlineMs, at most MaxBytes, at most MaxStations rows, texts cut to MaxText
// characters and links only of the stream schemes.

#include "directory/conditionalget.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

// One station of the directory's answer, as the program keeps it.
struct WorldStation {
    QString uuid;        // stationuuid: what a play is counted by
    QString name;        // plain text, at most WorldDirectory::MaxText characters
    QString link;        // url_resolved, else url: a stream address (isNetworkStreamAddress)
    QString countryCode; // "BA"
    QString codec;       // "MP3"
    int bitrate = 0;     // kbit/s; 0 when not told
    QString tags;        // comma-separated, as the directory has them
    // "BA · MP3 · 128 kbit/s": what is known of the three.
    QString comment() const;
};

// The stations of an answer of /json/stations/search, in its order: entries without a name
// or a playable link are left out, at most WorldDirectory::MaxStations; nullopt with why when
// the body is no JSON array.
std::optional<QList<WorldStation>> parseWorldStations(const QByteArray& body,
                                                      QString* why = nullptr);

class WorldDirectory : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxStations = 50;
    static constexpr qsizetype MaxText = 200;
    static constexpr qint64 MaxBytes = 2 * 1024 * 1024;
    static constexpr int ConnectTimeoutSeconds = 10;
    static constexpr int AnswerDeadlineMs = 5000;
    // The public directory's entry point (a name that resolves to its servers); its
    // /json/servers names them one by one.
    static constexpr const char* PublicServer = "https://all.api.radio-browser.info/";

    // How the address given is used.
    enum class Kind {
        Server,     // the API's base address itself
        EntryPoint, // where /json/servers names the servers (the public directory): one is
                    // picked at the first search, the next one after a failure
    };
    // Servers taken from /json/servers at most.
    static constexpr int MostServers = 32;

    // server: the API's base address ("http://127.0.0.1:8080/"), or the entry point; empty:
    // none, every search fails at once.
    explicit WorldDirectory(const QString& server, Kind kind = Kind::Server,
                            QObject* parent = nullptr);
    ~WorldDirectory() override;

    // The address given (the entry point for the public directory).
    QString server() const { return m_server; }
    // The servers /json/servers named, as base addresses; empty before the first search.
    QStringList servers() const { return m_servers; }
    // The base address the next search goes to.
    QString currentServer() const;
    // Searches by name; found() or failed() follows from the event loop, unless another
    // search (or cancel) comes first: the one before is dropped, and nothing of it follows.
    void search(const QString& text);
    void cancel();
    bool isSearching() const;
    // Tells the directory that the listener played the station (GET /json/url/{uuid});
    // nothing follows, a failure is only logged. At most one such request at a time.
    void countPlay(const QString& uuid);

    // The address the search for text asks (for tests and the log).
    QString searchUrl(const QString& text) const;
    // The User-Agent every request sends.
    static QByteArray userAgent();

signals:
    void found(const QString& text, const QList<WorldStation>& stations);
    void failed(const QString& text, const QString& reason);

private:
    struct Transfer;
    static size_t onBody(char* data, size_t size, size_t count, void* user);
    void start(const QString& url);
    void transferDone(int curlCode);
    // The servers of an answer of /json/servers, under the entry point's scheme, port and path.
    QStringList serversOf(const QByteArray& body) const;
    void finish(const QString& reason, const QList<WorldStation>& stations = {});

    QString m_server;
    Kind m_kind;
    QStringList m_servers; // EntryPoint: the servers named, once asked
    int m_current = 0;     // of m_servers
    int m_triesLeft = 0;   // servers still to try for the search under way
    bool m_askingServers = false;
    QString m_text; // of the search under way
    std::unique_ptr<Transfer> m_search;
    std::unique_ptr<Transfer> m_count;
    QTimer m_deadline;
};
