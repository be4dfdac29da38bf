/*
 * Makes process-wide settings for the web engine; without LUMRA_WITH_WEBENGINE it does nothing.
 */
#include "page/webengineenvironment.h"

#include <QCoreApplication>

#include <unistd.h>

void prepareWebEngineEnvironment() {
#ifdef LUMRA_WITH_WEBENGINE
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Tests the effective user, so a run through sudo counts as root.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}
