// Entry point: title, main window, event loop. The command line is ignored.

#include "app/radio.h"
#include "page/webengineenvironment.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>

#include <exception>

Q_LOGGING_CATEGORY(lcMain, "lumra.app")

int main(int argc, char** argv)
{
    // The web panel's engine reads these before the application object exists.
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumra Radio"));
    try {
        TRadio window;
        window.show();
        qCDebug(lcMain) << "window shown"; // scripts and tests wait for this line
        return app.exec();
    } catch (const std::exception& e) {
        // Nothing caught this before the window existed.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        QString::fromUtf8(e.what()), QMessageBox::Ok);
        box.exec();
        return 1;
    }
}
