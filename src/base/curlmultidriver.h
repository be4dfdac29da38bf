#pragma once
// Runs libcurl transfers on the event loop of the thread that owns the driver: curl's multi
// interface driven by socket notifiers and one timer, so nothing ever waits on the network.
// The list download and the playlist fetcher both run on it.

#include "base/curlsetup.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>

class QSocketNotifier;

class CurlMultiDriver : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(CURLcode result)>;

    explicit CurlMultiDriver(QObject* parent = nullptr);
    // Transfers still running are removed without their done call.
    ~CurlMultiDriver() override;

    // False when curl could not set up its multi handle; add() then always fails.
    bool isValid() const { return bool(m_multi); }

    // Starts easy, set up by the caller, who keeps owning it. When the transfer ends, the
    // driver takes it off the multi handle and calls done from the event loop, never from
    // inside add(); done may free easy, add another transfer or delete the driver. False when
    // curl refused the handle: then done is never called.
    bool add(CURL* easy, Done done);
    // Stops easy at once; no done call follows. Nothing happens for a handle not running here.
    void remove(CURL* easy);
    qsizetype runningCount() const { return m_done.size(); }

private:
    // The notifiers of one socket curl watches.
    struct SocketWatch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void* socketData);
    static int onTimer(CURLM*, long milliseconds, void* user);
    void watchFor(QSocketNotifier*& notifier, curl_socket_t socket, int type, bool wanted,
                  int action);
    void drive(curl_socket_t socket, int action);
    void dropWatch(SocketWatch* watch);

    CurlMulti m_multi;
    QTimer m_timer;
    QHash<CURL*, Done> m_done;
    QList<SocketWatch*> m_watches;
};
