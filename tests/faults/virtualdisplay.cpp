/*
 * Runs Xvfb as a child process and xdotool against it. start() must succeed first, as it stores
 * the display name that xdotool() hands to each command; the destructor's stop() ends the server.
 */
#include "virtualdisplay.h"

#include <QProcessEnvironment>
#include <QTest>

bool VirtualDisplay::start() {
    // Standard output must carry nothing but the display number; standard error is kept apart for
    // the failure text.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted()) {
        m_error = QStringLiteral("Xvfb is missing (package xvfb)");
        return false;
    }
    // Xvfb writes the display number it took once it accepts clients.
    if (!QTest::qWaitFor([&] { return m_server.canReadLine(); }, 20000)) {
        m_error = QStringLiteral("Xvfb printed no display number: ") +
                  QString::fromLocal8Bit(m_server.readAllStandardError());
        return false;
    }
    // A line "99" with its newline becomes ":99".
    m_display = u':' + QString::fromLatin1(m_server.readLine().trimmed());
    return true;
}

void VirtualDisplay::stop() {
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    // Killed only if still running 5 s after the polite request.
    if (!m_server.waitForFinished(5000))
        m_server.kill();
}

QString VirtualDisplay::xdotool(const QStringList& arguments) const {
    QProcess tool;
    // Changes a copy, so the test's own DISPLAY stays as it was.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted() || !tool.waitForFinished(10000) || tool.exitCode() != 0)
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}
