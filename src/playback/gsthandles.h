#pragma once
// Owners for the GLib and GStreamer objects the player holds: the one place their release
// functions are named, for the media engine, the recorder, the playlist reader and the list check.

#include "base/uniquehandle.h"

#include <gst/gst.h>

struct GObjectTraits {
    static void release(gpointer object) { g_object_unref(object); }
};
struct GstObjectTraits {
    static void release(gpointer object) { gst_object_unref(object); }
};
struct GstMessageTraits {
    static void release(GstMessage* message) { gst_message_unref(message); }
};
struct GstQueryTraits {
    static void release(GstQuery* query) { gst_query_unref(query); }
};
struct GstBufferTraits {
    static void release(GstBuffer* buffer) { gst_buffer_unref(buffer); }
};
struct GstTagListTraits {
    static void release(GstTagList* tags) { gst_tag_list_unref(tags); }
};
struct GErrorTraits {
    static void release(GError* error) { g_error_free(error); }
};
struct GCharTraits {
    static void release(gchar* text) { g_free(text); }
};

using GstElementHandle = UniqueHandle<GstElement, GstObjectTraits>;
using GstBusHandle = UniqueHandle<GstBus, GstObjectTraits>;
using GstPadHandle = UniqueHandle<GstPad, GstObjectTraits>;
using GstElementFactoryHandle = UniqueHandle<GstElementFactory, GstObjectTraits>;
using GstMessageHandle = UniqueHandle<GstMessage, GstMessageTraits>;
using GstQueryHandle = UniqueHandle<GstQuery, GstQueryTraits>;
using GstBufferHandle = UniqueHandle<GstBuffer, GstBufferTraits>;
using GstTagListHandle = UniqueHandle<GstTagList, GstTagListTraits>;
using GErrorHandle = UniqueHandle<GError, GErrorTraits>;
using GCharHandle = UniqueHandle<gchar, GCharTraits>;
