/*
 * Makes each dialog on the first request and keeps its pointer for later ones. A request raised
 * inside the history window comes back through showSongAlerts(), so both ways in share one alerts
 * window.
 */
#include "window/sidewindows.h"

#include "session/listeningsession.h"
#include "window/keyswindow.h"
#include "window/songalertswindow.h"
#include "window/songhistorywindow.h"

namespace {
template <typename Window> Window* showRaised(Window* window) {
    // show() does nothing for a window already visible, so raising and activating must follow it.
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}
} // namespace

SideWindows::SideWindows(QWidget* window, ListeningSession& session, SongAlerts& alerts)
    : QObject(window)
    , m_window(window)
    , m_session(session)
    , m_alerts(alerts) {}

SongAlertsWindow* SideWindows::showSongAlerts(const QString& proposal) {
    if (!m_alertsWindow)
        m_alertsWindow = new SongAlertsWindow(&m_alerts, m_window);
    // Runs on every call, so an empty proposal clears what the field still held.
    m_alertsWindow->propose(proposal);
    return showRaised(m_alertsWindow);
}

SongHistoryWindow* SideWindows::showSongHistory() {
    if (!m_songHistory) {
        m_songHistory = new SongHistoryWindow(&m_session.history(), m_window);
        // Connected only on creation; connecting on each request would repeat the slot.
        connect(m_songHistory, &SongHistoryWindow::alertRequested, this,
                [this](const QString& proposal) { showSongAlerts(proposal); });
    }
    return showRaised(m_songHistory);
}

KeysWindow* SideWindows::showKeys() {
    if (!m_keys)
        m_keys = new KeysWindow(m_window);
    return showRaised(m_keys);
}
