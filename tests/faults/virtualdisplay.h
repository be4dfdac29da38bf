#pragma once
// An X server of the test's own (Xvfb on a free display number, no TCP), for a child that
// must meet real pointer input: xdotool moves the pointer over its windows.

#include <QProcess>
#include <QString>
#include <QStringList>

class VirtualDisplay {
public:
    ~VirtualDisplay() { stop(); }
    // Starts Xvfb with one 1280x1024 screen; false with error() set when that fails.
    bool start();
    void stop();
    QString error() const { return m_error; }
    // ":N", for DISPLAY.
    QString display() const { return m_display; }
    // Runs xdotool on this display; its standard output, trimmed, or an empty text on failure.
    QString xdotool(const QStringList& arguments) const;

private:
    QProcess m_server;
    QString m_error;
    QString m_display;
};
