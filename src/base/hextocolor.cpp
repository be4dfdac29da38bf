/*
 * Reads three digit pairs after an optional "#" and packs them: "#ff9900" gives 255 + 153 * 256 +
 * 0 = 39423.
 */
#include "base/hextocolor.h"

#include "base/texttoint.h"

quint32 HexToColor(const QString& text) {
    const qsizetype start = text.startsWith(u'#') ? 1 : 0;
    const auto pair = [&](int index) {
        return quint32(StrToInt(u'$' + text.mid(start + 2 * index, 2)));
    };
    const quint32 red = pair(0);
    const quint32 green = pair(1);
    const quint32 blue = pair(2);
    return red + green * 256 + blue * 65536;
}
