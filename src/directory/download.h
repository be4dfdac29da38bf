#pragma once
// The list download: one HTTP GET of the list file on the event loop, bounded in time and size,
// that replaces the local copy only with a list, and asks the server only for what changed.
// Also the rules of the local copy itself: a regular file of the user's own, read without
// following a link or blocking, and replaced whole by a rename.

#include "directory/listfile.h"
#include "directory/stationdirectory.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// The environment variable's value with "/" appended when it does not end in one; when it is
// unset or empty, the per-user cache directory ($XDG_CACHE_HOME/lumra-radio/, created).
QString TempDirectory(const QString& name);
// TempDirectory("TEMP") + "lista.dat".
QString localListPath();

// The saved copy at path, when it is a regular file owned by this user (or in a directory no
// one else may rename in), at most MaxListBytes long. A symbolic link, a FIFO or device, a
// larger file or someone else's file in a shared sticky directory (such as /tmp) is not read;
// nothing blocks. errorText, when given, says why there is no copy.
std::optional<QByteArray> readSavedList(const QString& path, QString* errorText = nullptr);
// readSavedList, parsed; an empty file when there is no copy to read.
IniFile openSavedList(const QString& path);

// What the server said about the saved copy, for asking it later whether the list changed. Kept
// in a small file beside the copy (path + ".validators"), written after the copy is committed,
// with the SHA-256 of the list it came with ("List-SHA256: …").
struct ListValidators {
    QByteArray etag;
    QByteArray lastModified;
    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
};
QString validatorsPath(const QString& listPath);
// The validators of list, the saved copy's bytes. A missing, oversized or broken file (any line
// that is not "ETag: …", "Last-Modified: …" or "List-SHA256: …" with printable ASCII), one that
// is not a regular file of this user's (the rules of readSavedList), and one whose digest is
// not list's (or that has none) reads as none.
ListValidators readValidators(const QString& listPath, const QByteArray& list);

struct DownloadOptions {
    int connectTimeoutSeconds = 10;
    // No byte at all for this long, counted from the last one received, ends the download.
    int stallTimeoutSeconds = 15;
    // The whole download, however slowly it trickles in.
    int totalTimeoutSeconds = 60;
    int maxRedirects = 10;
    // Of the decoded body: a compressed answer that unpacks beyond it is refused as well.
    qint64 maxBytes = MaxListBytes;
    // Header and trailer lines of all the answers of one download (redirects included).
    qint64 maxHeaderBytes = 64 * 1024;
};

enum class DownloadResult {
    Replaced,      // 200 or 203, whole (its length, its gzip trailer) and a list: the copy holds it
    NotModified,   // 304 to the validators of the saved copy: it is the current list
    NetworkFailed, // no list came (failure, timeout, cancel, not a list): nothing changed on disk
    SaveFailed,    // a list came but the local copy could not be written or renamed
};

// One download of url into the local copy at path. Runs on the event loop of the thread that
// made it; the copy at path is only ever replaced whole, by renaming a new regular file over
// the name, so a broken transfer leaves the copy of the last run as it was, and a link or
// special file at the name is replaced, never written through.
class ListDownload : public QObject {
    Q_OBJECT
public:
    ListDownload(const QString& url, const QString& path, const DownloadOptions& options,
                 QObject* parent = nullptr);
    ~ListDownload() override;

    // Starts the transfer, conditional on the saved copy's validators when both exist. The
    // result comes as finished(), always later from the event loop.
    void start();
    // Ends the download as failed ("cancelled"); finished() follows from the event loop. Safe
    // from any slot, also one called while curl reports progress.
    void cancel();

    bool isFinished() const { return m_finished; }
    DownloadResult result() const { return m_result; }
    // What failed, for the log; empty after success.
    QString errorText() const { return m_errorText; }

signals:
    // Bytes received on the wire so far and the total the server announced (-1: it did not).
    void progress(qint64 received, qint64 total);
    void finished(DownloadResult result);

private:
    struct Transfer;
    static size_t onBody(char* data, size_t size, size_t count, void* user);
    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static int onProgress(void* user, qint64 total, qint64 now, qint64, qint64);
    void transferDone(int curlCode);
    void checkStall();
    void end(DownloadResult result, const QString& why = {});
    // Ends as failed from the event loop: never inside start() or a curl callback.
    void failLater(const QString& why);
    DownloadResult commit(const QByteArray& etag, const QByteArray& lastModified);

    QString m_url;
    QString m_path;
    DownloadOptions m_options;
    std::unique_ptr<Transfer> m_transfer;
    QTimer m_stallTimer;
    QElapsedTimer m_sinceLastByte;
    bool m_finished = false;
    DownloadResult m_result = DownloadResult::NetworkFailed;
    QString m_errorText;
};

// Downloads url into path and waits for it in a local event loop. errorText, when given, says
// what failed.
DownloadResult DownloadFile(const QString& url, const QString& path, const DownloadOptions& options,
                            QString* errorText = nullptr);

// What one start found: whether a list file could be read (fresh, or the saved copy from an
// earlier run), the INFO settings it pushes (all empty when there is no list) and its stations.
struct FetchedList {
    bool available = false;
    InfoSettings info;
    StationDirectory directory;
    // The listener's message when the download could not be saved (nothing was read then): the
    // start ends with it. Empty otherwise.
    QString saveFailure;
};

// Waits for a started download until it has finished (or cancels it); the default waits in a
// local event loop without showing anything.
using DownloadWait = std::function<void(ListDownload& download)>;
void waitQuietly(ListDownload& download);

// Downloads listServerBase + "lista.txt" to localListPath(), then reads the copy once: its INFO
// settings and its stations. A save failure is returned (saveFailure) for the start to end
// with; wait is called once the download runs and returns when it has ended.
FetchedList FetchStationList(const QString& listServerBase, const DownloadOptions& options = {},
                             const DownloadWait& wait = waitQuietly);
