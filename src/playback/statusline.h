#pragma once
// The status line's text for a state the player reports.

#include <QString>

// Text for the stopped, playing, opening and failed states (MediaEngine::PlayState); any other
// state keeps current. bitRate in bits per second.
QString statusTextFor(int playState, const QString& station, int bitRate, const QString& current);

// A bit rate as the status line shows it: whole kbit/s, cut toward zero ("128 Kbit/s").
QString bitRateText(int bitRate);
