/*
 * Reduces a stream's bit rate hints and title tag to plain values, keeping no state between calls.
 */
#include "playback/streamfacts.h"

#include "base/songtitle.h"
#include "playback/gsthandles.h"

#include <gst/gst.h>

#include <climits>

namespace {
int clampedBitRate(guint64 value) {
    return value > guint64(INT_MAX) ? INT_MAX : int(value);
}
} // namespace

int chosenBitRate(guint nominal, guint current, guint icyKbits) {
    if (nominal > 0)
        return clampedBitRate(nominal);
    if (current > 0)
        return clampedBitRate(current);
    // Widened before multiplying: 5000000 kbit/s would wrap in 32 bits, but here reaches the clamp
    // as 5000000000.
    return clampedBitRate(guint64(icyKbits) * 1000);
}

guint icyKbitsOf(const char* text) {
    guint64 kbits = 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Stops once the value reaches 1000000, so at most 9999999 comes out and fits a guint.
    for (; *p >= '0' && *p <= '9' && kbits < 1000000; ++p)
        kbits = kbits * 10 + guint64(*p - '0');
    return guint(kbits);
}

std::optional<QString> songTitleOf(const GstTagList* tags) {
    gchar* raw = nullptr;
    if (!tags || !gst_tag_list_get_string(tags, GST_TAG_TITLE, &raw))
        return std::nullopt;
    // The getter returned a copy that the caller must free.
    GCharHandle title(raw);
    // The one bound of a title, where it comes in.
    return boundedSongTitle(title.get());
}
