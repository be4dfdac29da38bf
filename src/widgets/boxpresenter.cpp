#include "widgets/boxpresenter.h"
#include "widgets/textbox.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

void showBox(QMessageBox::Icon icon, const QString& text) {
    // For scripts and tests that run the program without anyone to press OK: the box's text
    // goes to standard error instead, as if it had been shown and accepted. With the value
    // "shown" the box is also built, shown and drawn, and accepted a moment later, so that a
    // test meets what the box costs a listener, and the box's own event loop turns; of a long
    // text only the first 4096 characters are written then, the rest is the box's part.
    const bool echo = qEnvironmentVariableIsSet("LUMRA_MESSAGE_BOX_ECHO");
    const bool shown = qgetenv("LUMRA_MESSAGE_BOX_ECHO") == "shown";
    if (echo) {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(QApplication::applicationName()),
                     qPrintable(shown ? text.left(4096) : text));
        std::fflush(stderr);
        if (!shown)
            return;
    }
    // The application title, not the window's: every box of the program says "Lumra Radio".
    // Texts come from the downloaded list: plain text, at most a screenful of it shown.
    TextBox box(icon, QApplication::applicationName(), text);
    box.setObjectName(QStringLiteral("LumraMessageBox"));
    if (shown) {
        QTimer::singleShot(0, &box, [&box] {
            box.grab();
            QTimer::singleShot(300, &box, &QDialog::accept);
        });
    }
    box.exec();
}

} // namespace

void BoxPresenter::message(const QString& text) {
    showBox(QMessageBox::NoIcon, text);
}

void BoxPresenter::error(const QString& text) {
    showBox(QMessageBox::Critical, text);
}

void BoxPresenter::fatal(const QString& text, int exitCode) {
    showBox(QMessageBox::NoIcon, text);
    std::fflush(nullptr);
    // At once: no further startup, no window, nothing torn down.
    std::_Exit(exitCode);
}
