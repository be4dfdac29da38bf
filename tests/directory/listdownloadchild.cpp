// One list download as a process of its own, for tests that run two copies of the program at
// once against the same saved copy:
//
//   listdownloadchild URL PATH
//
// Exit code: 0 replaced, 1 not modified, 2 no list came, 3 the list could not be saved;
// 9 wrong arguments. What failed goes to standard error.

#include "directory/download.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: listdownloadchild URL PATH\n");
        return 9;
    }
    DownloadOptions options;
    options.connectTimeoutSeconds = 5;
    options.stallTimeoutSeconds = 10;
    options.totalTimeoutSeconds = 120;
    QString why;
    const DownloadResult result = DownloadFile(args.at(1), args.at(2), options, &why);
    if (!why.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(why));
    switch (result) {
    case DownloadResult::Replaced:
        return 0;
    case DownloadResult::NotModified:
        return 1;
    case DownloadResult::NetworkFailed:
        return 2;
    case DownloadResult::SaveFailed:
        return 3;
    }
    return 2;
}
