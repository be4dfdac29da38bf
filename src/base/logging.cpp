#include "base/logging.h"

Q_LOGGING_CATEGORY(lcApp, "lumra.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDirectory, "lumra.directory", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlayback, "lumra.playback", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPage, "lumra.page", QtInfoMsg)

namespace {
QtMessageHandler g_shown = nullptr;

void quietLibraries(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A program that works says nothing of the libraries' workings: "Cannot create platform
    // OpenGL context" (the program turned GL off itself), "No suitable graphics backend found",
    // the web engine's start-up report, a page's console. Critical and fatal ones still show.
    const bool ours = context.category && qstrncmp(context.category, "lumra.", 6) == 0;
    if (!ours && type != QtCriticalMsg && type != QtFatalMsg)
        return;
    g_shown(type, context, message);
}
} // namespace

void installLoggingRule() {
    if (qEnvironmentVariableIntValue("LUMRA_DEBUG") > 0) {
        QLoggingCategory::setFilterRules(QStringLiteral("lumra.*.debug=true"));
        return;
    }
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        return;
    g_shown = qInstallMessageHandler(quietLibraries);
}
