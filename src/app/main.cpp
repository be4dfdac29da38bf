// Entry point: title, one copy per desktop session, the program (RadioApp) with its window, event
// loop. The command line's arguments are stream links or playlist files to play (Qt's own options
// aside).

#include "app/radioapp.h"
#include "base/logging.h"
#include "base/singleinstance.h"
#include "base/userdirs.h"
#include "web/webengineenvironment.h"
#include "window/radio.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>

#include <malloc.h>

#include <exception>

namespace {
// glibc gives each thread that allocates an arena of its own, up to eight per core, and keeps
// what was freed in each. The program's threads (GStreamer's streaming and sound-server
// threads, the web engine's, Qt's) allocate little; two arenas hold it all with less left
// over. Set before the first thread starts.
constexpr int MallocArenas = 2;
} // namespace

int main(int argc, char** argv) {
    mallopt(M_ARENA_MAX, MallocArenas);
    installLoggingRule();
    // Qt and the web engine read the desktop's folder names (user-dirs.dirs) on their own as
    // they start, and wait on a FIFO at that name for good: said before they do.
    if (const QString problem = userDirsProblem(); !problem.isEmpty())
        qCWarning(lcApp).noquote() << problem
                                   << "- it is not read; a program that reads it "
                                      "may wait on it";
    // The web panel's engine reads these before the application object exists.
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    finishWebEngineEnvironment();
    QApplication::setApplicationName(QStringLiteral("Lumra Radio"));
    // Lets the desktop (Wayland above all) match the window to its launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.lumraradio.LumraRadio"));
    QStringList addresses;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        if (argument.startsWith(QLatin1Char('-')) ||
            addresses.size() == SingleInstance::MostAddresses)
            continue;
        const QString address = SingleInstance::addressOfArgument(argument);
        if (!address.isEmpty())
            addresses << address;
    }
    // A copy runs already in this desktop session: it plays what this start was given and
    // shows its window; this start ends before it builds one.
    SingleInstance instance;
    if (instance.claim(QDBusConnection::sessionBus(), addresses) ==
        SingleInstance::Claim::HandedOver)
        return 0;
    try {
        RadioApp radio;
        TRadio& window = radio.window();
        QObject::connect(&instance, &SingleInstance::openRequested, &window,
                         &TRadio::openAddresses);
        // The start (the list read and its rows made) leaves much of its working memory freed
        // but held by the allocator: it goes back to the system before the window shows.
        malloc_trim(0);
        window.show();
        qCDebug(lcApp) << "window shown"; // scripts and tests wait for this line
        if (!addresses.isEmpty())
            window.openAddresses(addresses);
        return app.exec();
    } catch (const std::exception& e) {
        // Nothing caught this before the window existed.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        QString::fromUtf8(e.what()), QMessageBox::Ok);
        box.exec();
        return 1;
    }
}
