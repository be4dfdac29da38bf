#pragma once
// What the list check learnt about one row's link: its verdict and what the server told.

#include "directory/stationstate.h"

#include <QString>

// The verdicts are the ones the station-state document carries (StationState::Verdict):
//   Ok      - a station played its first audio; a web link answered 2xx
//   Dead    - it answered, but with no audio or an error status; or no answer at all
//   Timeout - nothing decided within the deadline
//   Refused - the link is not one the player opens, or its server took no connection
using ProbeVerdict = StationState::Verdict;

// "ok", "dead", "timeout", "refused".
inline QString verdictName(ProbeVerdict verdict) {
    return stationVerdictName(verdict);
}

struct ProbeReport {
    ProbeVerdict verdict = ProbeVerdict::Dead;
    // After redirects and playlists: the address that played, or the one tried last.
    QString finalAddress;
    // HTTP status of the last answer; 0 when none arrived.
    int httpStatus = 0;
    QString contentType;
    // GStreamer's name of the audio codec ("MPEG-1 Layer 3 (MP3)").
    QString codec;
    // Bits per second, chosen as the player chooses it; 0 when the stream tells none.
    int bitRate = 0;
    // The stream's own name (icy-name) when it sent one.
    QString streamName;
    // The song on air as the stream named it (ICY StreamTitle, or its own title tag), when it
    // named one while probed; only looked for when the probe waits for a title.
    QString title;
    // From the start of the probe to the first decoded audio; -1 when none came.
    qint64 firstAudioMs = -1;
    // Why it is not ok, in a few words; empty when it is.
    QString detail;
};
