#pragma once
// Which stream addresses the player may open from the net: the schemes GStreamer reads
// streams over, never local files, devices, descriptors or listening sockets.

#include <QStringView>
#include <QUrl>

// http, https, mms, mmsh, rtsp, rtmp and rtmps, in any case.
bool isNetworkStreamScheme(QStringView scheme);

// A complete address with one of those schemes and a host.
bool isNetworkStreamAddress(const QUrl& address);
