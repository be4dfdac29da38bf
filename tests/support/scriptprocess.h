#pragma once
// The way the tests' own Python servers (listserver.py, loggingproxy.py) come and go: started
// with python3, each prints the port it listens on as its first line, and each ends when its
// standard input closes, so that it goes with the test also when the test dies.

#include <QProcess>
#include <QString>
#include <QStringList>

// Starts python3 with script and args in process (standard error forwarded, standard output
// read) and reads the port the script prints first, waiting up to 10 s for it. The port, or 0
// with error set; what names the server in the message ("the test server").
int startPortScript(QProcess& process, const QString& script, const QStringList& args,
                    const QString& what, QString& error);

// Closes its standard input, the script's sign to go, and kills it when it has not gone 5 s
// later. Nothing happens to a process that is not running.
void stopScript(QProcess& process);
