#pragma once
// Counts the state changes GStreamer itself makes on the engine's pipeline (the playbin the
// engine names "lumra-radio") between PLAYING and PAUSED: each PLAYING to PAUSED is a pause the
// listener hears. Read from GStreamer's own state log, not from anything the engine reports.
// The log also names the pipeline itself, for a test that must hold it up.

#include <gst/gst.h>

#include <atomic>
#include <cstring>

class PipelineStates {
public:
    PipelineStates() {
        m_wasActive = gst_debug_is_active();
        gst_debug_set_active(TRUE);
        gst_debug_set_threshold_for_name("GST_STATES", GST_LEVEL_DEBUG);
        // The state log goes to the counter only, not to stderr, while it is on.
        m_hadDefault = gst_debug_remove_log_function(gst_debug_log_default) > 0;
        gst_debug_add_log_function(&PipelineStates::onLog, this, nullptr);
    }
    ~PipelineStates() {
        gst_debug_remove_log_function(&PipelineStates::onLog);
        gst_debug_unset_threshold_for_name("GST_STATES");
        gst_debug_set_active(m_wasActive);
        if (m_hadDefault)
            gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    }
    PipelineStates(const PipelineStates&) = delete;
    PipelineStates& operator=(const PipelineStates&) = delete;

    int pauses() const { return m_pauses; }
    int resumes() const { return m_resumes; }
    // The engine's playbin, once a state change of it was logged; null before. Not owned.
    GstElement* pipeline() const { return m_pipeline; }

private:
    // Called on whichever thread changes the state.
    static void onLog(GstDebugCategory* category, GstDebugLevel, const gchar*, const gchar*, gint,
                      GObject* object, GstDebugMessage* message, gpointer data) {
        if (std::strcmp(gst_debug_category_get_name(category), "GST_STATES") != 0 || !object ||
            !GST_IS_ELEMENT(object) || std::strcmp(GST_OBJECT_NAME(object), "lumra-radio") != 0)
            return;
        auto* self = static_cast<PipelineStates*>(data);
        self->m_pipeline = GST_ELEMENT(object);
        const gchar* text = gst_debug_message_get(message);
        if (!text)
            return;
        if (g_str_has_prefix(text, "notifying about state-changed PLAYING to PAUSED"))
            ++self->m_pauses;
        else if (g_str_has_prefix(text, "notifying about state-changed PAUSED to PLAYING"))
            ++self->m_resumes;
    }

    std::atomic<int> m_pauses{0};
    std::atomic<int> m_resumes{0};
    std::atomic<GstElement*> m_pipeline{nullptr};
    bool m_wasActive = false;
    bool m_hadDefault = false;
};
