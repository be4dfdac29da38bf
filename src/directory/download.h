#pragma once
// The list download: one HTTP GET of the list file into the local copy, on the calling thread.

#include "directory/listfile.h"

#include <QString>
#include <QtGlobal>

class MessagePresenter;

// The environment variable's value with "/" appended when it does not end in one; when it is
// unset or empty, the per-user cache directory ($XDG_CACHE_HOME/lumra-radio/, created).
QString TempDirectory(const QString& name);
// TempDirectory("TEMP") + "lista.dat".
QString localListPath();

struct DownloadOptions {
    int connectTimeoutSeconds = 10;
    int stallTimeoutSeconds = 15;
    int maxRedirects = 10;
    // A list is a few hundred kilobytes; a server that sends without end must not keep the
    // start waiting for ever, since the stall timeout never fires while bytes flow.
    qint64 maxBytes = qint64(256) * 1024 * 1024;
};

enum class DownloadResult {
    Replaced,      // 2xx and complete: the local copy now holds it
    NetworkFailed, // nothing changed on disk
    SaveFailed,    // the local copy could not be created, written or renamed
};

// Copies url into path through a temporary file in path's directory, replacing path
// atomically only after a complete 2xx transfer. errorText, when given, says what failed.
DownloadResult DownloadFile(const QString& url, const QString& path, const DownloadOptions& options,
                            QString* errorText = nullptr);

// What one start found: whether a list file could be read (fresh, or the saved copy from an
// earlier run) and the INFO settings it pushes (all empty when there is no list).
struct FetchedList {
    bool available = false;
    InfoSettings info;
};

// Downloads listServerBase + "lista.txt" to localListPath() and reads its INFO settings. A
// save failure shows its message through messages.fatal (exit 1).
FetchedList FetchStationList(const QString& listServerBase, MessagePresenter& messages,
                             const DownloadOptions& options = {});
