#include "directory/download.h"

QString TempDirectory(const QString&) { return {}; }
QString localListPath() { return QStringLiteral("lista.dat"); }
DownloadResult DownloadFile(const QString&, const QString&, const DownloadOptions&, QString*)
{
    return DownloadResult::NetworkFailed;
}
bool FetchStationList(MessagePresenter&, const DownloadOptions&) { return false; }
