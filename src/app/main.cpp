// Entry point: title, main window, event loop. The command line is ignored.

#include "base/logging.h"
#include "web/webengineenvironment.h"
#include "window/radio.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

int main(int argc, char** argv) {
    // The web panel's engine reads these before the application object exists.
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    finishWebEngineEnvironment();
    QApplication::setApplicationName(QStringLiteral("Lumra Radio"));
    // Lets the desktop (Wayland above all) match the window to its launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.lumraradio.LumraRadio"));
    try {
        TRadio window;
        window.show();
        qCDebug(lcApp) << "window shown"; // scripts and tests wait for this line
        return app.exec();
    } catch (const std::exception& e) {
        // Nothing caught this before the window existed.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        QString::fromUtf8(e.what()), QMessageBox::Ok);
        box.exec();
        return 1;
    }
}
