#pragma once
// Keeps the list server's station states (stanje.json beside lista.txt, see StationStates)
// while the window is open: fetched at start and then every five minutes, on the event loop
// of the thread that owns it (curl's multi interface through CurlMultiDriver, nothing ever
// waits on the network), with the list download's limits and the validators of the last
// answer, so an unchanged document costs a 304. A missing document (404: a list server
// without one), a broken or oversized one, and one older than StationStates::MaxAge mean no
// state; the states drop out by themselves once they are that old.

#include "directory/download.h"
#include "directory/stationstate.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class StationStateFeed : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes DefaultInterval{5};

    enum class Result {
        Updated,     // a current document came and is held now
        NotModified, // 304: the document held is the server's current one
        NoState,     // no document (404, broken, oversized, old): no state is held
        Failed,      // the server could not be asked: what was held is kept until it is old
    };
    Q_ENUM(Result)

    // url: the document's address (ListServerBase + "stanje.json"); options: the list's own
    // deadlines; maxBytes is StationStates::MaxBytes whatever options say.
    StationStateFeed(const QString& url, const DownloadOptions& options, QObject* parent = nullptr);
    ~StationStateFeed() override;

    // Time between fetches (default five minutes); set before start().
    void setInterval(std::chrono::milliseconds interval);
    // Fetches now and then every interval; fetched() after each from the event loop.
    void start();
    // Fetches once more now, unless a fetch is under way.
    void fetchNow();
    void stop();
    bool isFetching() const;

    // The states held, as they count now (StationStates::stateAt).
    std::optional<StationState> stateOf(const QString& link) const;
    const StationStates& states() const { return m_states; }
    // The songs on air of the stations that played when checked, by link, as they count now.
    QHash<QString, QString> songsOnAir() const;
    // What the last fetch found, and why it failed when it did.
    std::optional<Result> lastResult() const { return m_lastResult; }
    QString lastError() const { return m_lastError; }
    // Bytes of the last fetch: the request sent, and the answers' header lines and bodies
    // received; for the cost of a fetch.
    qint64 lastRequestBytes() const { return m_requestBytes; }
    qint64 lastReceivedBytes() const { return m_receivedBytes; }

signals:
    // After every fetch.
    void fetched(StationStateFeed::Result result);
    // The states held changed: a new document, none any more, or the held one grew old.
    void statesChanged();

private:
    struct Transfer;
    static size_t onBody(char* data, size_t size, size_t count, void* user);
    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    void transferDone(int curlCode);
    void finish(Result result, const QString& why = {});
    void hold(StationStates states);
    void dropStates();

    QString m_url;
    DownloadOptions m_options;
    std::unique_ptr<Transfer> m_transfer;
    QTimer m_interval;
    QTimer m_expiry;
    StationStates m_states;
    // Of the document held, for the next fetch.
    QByteArray m_etag;
    QByteArray m_lastModified;
    std::optional<Result> m_lastResult;
    qint64 m_requestBytes = 0;
    qint64 m_receivedBytes = 0;
    QString m_lastError;
};
