// Entry point: title, main window, event loop. The command line is ignored.

#include "app/radio.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumra Radio"));
    try {
        TRadio window;
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        // Nothing caught this before the window existed.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        QString::fromUtf8(e.what()), QMessageBox::Ok);
        box.exec();
        return 1;
    }
}
