#pragma once
// GStreamer's start-up for the whole process, the one routine for the player's engine and the
// list check: the stream-title encoding and the libsoup GStreamer's http source runs on are
// chosen before gst_init, so a link is read in the check exactly as the player reads it.

#include <QString>

// Starts GStreamer once per process; every later call (from any thread) returns what the first
// one gave: the empty text when it started, else GStreamer's reason. Call it before anything
// else in the process reads http through GStreamer: the libsoup choice is made here (see
// gststartup.cpp).
QString startGStreamer();
