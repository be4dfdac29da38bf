/*
 * Chooses the status line's text from the player's state and keeps nothing between calls. A state
 * without wording of its own returns current, so the line stays as it was. The playing text gets
 * its rate from bitRateText(), where 128000 becomes "128 Kbit/s" and anything from 0 to 999 "0
 * Kbit/s".
 */
#include "playback/statusline.h"

#include "playback/mediaengine.h"

QString statusTextFor(int playState, const QString& station, int bitRate, const QString& current) {
    switch (playState) {
    case MediaEngine::wmppsStopped:
        return QString();
    case MediaEngine::wmppsPlaying:
        return QStringLiteral("Status: Slusate ") + station + QStringLiteral(" sa brzinom od ") +
               bitRateText(bitRate) + QStringLiteral("..");
    case MediaEngine::wmppsTransitioning:
        return QStringLiteral("Status: Lumra Radio pokusava otvoriti ") + station +
               QStringLiteral("..");
    case MediaEngine::wmppsReady:
        return QStringLiteral("Status: ") + station +
               QStringLiteral(" se nije mogao ucitati. Probaj opet!");
    default:
        return current;
    }
}

QString bitRateText(int bitRate) {
    // Signed integer division truncates toward zero: 31999 bit/s shows as 31.
    return QString::number(bitRate / 1000) + QStringLiteral(" Kbit/s");
}
