#include "widgets/boxpresenter.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {

void showBox(QMessageBox::Icon icon, const QString& text) {
    // For scripts and tests that run the program without anyone to press OK: the box's text
    // goes to standard error instead, as if it had been shown and accepted.
    if (qEnvironmentVariableIsSet("LUMRA_MESSAGE_BOX_ECHO")) {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(QApplication::applicationName()),
                     qPrintable(text));
        return;
    }
    // The application title, not the window's: every box of the program says "Lumra Radio".
    QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("LumraMessageBox"));
    // Texts come from the downloaded list: show them as written, never as markup.
    box.setTextFormat(Qt::PlainText);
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
