/*
 * Runs work and turns a RadioError or std::exception into a logged error box, shown by the
 * replaceable presenter.
 */
#include "window/guard.h"
#include "base/logging.h"

#include "base/radioerror.h"
#include "widgets/boxpresenter.h"

namespace {

MessagePresenter* g_presenter = nullptr;

} // namespace

MessagePresenter& messagePresenter() {
    static BoxPresenter boxes;
    return g_presenter ? *g_presenter : boxes;
}

void setMessagePresenter(MessagePresenter* presenter) {
    // Not owned: set nullptr before the presenter is destroyed.
    g_presenter = presenter;
}

bool guarded(const std::function<void()>& work) {
    QString message;
    try {
        work();
        return true;
    } catch (const RadioError& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    }
    qCDebug(lcApp) << "error shown:" << message;
    // Outside the try block, so an exception from the presenter itself reaches the caller of
    // guarded().
    messagePresenter().error(standardErrorText(message));
    return false;
}
