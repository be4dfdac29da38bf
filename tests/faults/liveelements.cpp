/*
 * Keeps running totals of GStreamer elements from the leaks tracer's checkpoints. enable() sets
 * the environment before gst_init, start() finds the tracer after it, and count() then adds each
 * checkpoint to the totals; the other queries call count() first to be up to date. A checkpoint
 * holds only the changes since the one before, so each must be added exactly once.
 */
#include "liveelements.h"

#include <QByteArray>
#include <QStringList>

#include <gst/gst.h>

void LiveElements::enable() {
    qputenv("GST_TRACERS", QByteArray("leaks(filters=\"GstElement\",stack-traces-flags=none)"));
}

bool LiveElements::start() {
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* l = tracers; l; l = l->next) {
        if (g_str_has_prefix(G_OBJECT_TYPE_NAME(l->data), "GstLeaksTracer"))
            m_tracer = GST_TRACER(l->data);
    }
    // The tracing framework keeps its tracers for the whole run; the list is ours to free.
    g_list_free(tracers);
    if (!m_tracer)
        return false;
    g_signal_emit_by_name(m_tracer, "activity-start-tracking");
    m_live = 0;
    m_made = 0;
    return true;
}

qint64 LiveElements::count() {
    // No tracer is told apart from no elements: -1, not 0.
    if (!m_tracer)
        return -1;
    GstStructure* checkpoint = nullptr;
    g_signal_emit_by_name(m_tracer, "activity-get-checkpoint", &checkpoint);
    if (!checkpoint)
        return m_live;
    // Each list is empty (and then of another type) when nothing happened.
    const auto add = [&](const char* field, int sign) {
        const GValue* list = gst_structure_get_value(checkpoint, field);
        if (!list || !GST_VALUE_HOLDS_LIST(list))
            return;
        const guint n = gst_value_list_get_size(list);
        for (guint i = 0; i < n; ++i) {
            const GValue* entry = gst_value_list_get_value(list, i);
            const GstStructure* object =
                GST_VALUE_HOLDS_STRUCTURE(entry) ? gst_value_get_structure(entry) : nullptr;
            // The string belongs to the checkpoint, which is freed below; the map's key is a copy.
            const gchar* type = object ? gst_structure_get_string(object, "type-name") : nullptr;
            m_byType[QString::fromUtf8(type ? type : "?")] += sign;
        }
        // Five elements made and two removed add 3 to m_live and 5 to m_made.
        m_live += sign * qint64(n);
        if (sign > 0)
            m_made += qint64(n);
    };
    add("objects-created-list", 1);
    add("objects-removed-list", -1);
    gst_structure_free(checkpoint);
    return m_live;
}

QString LiveElements::describe() {
    count();
    QStringList kinds;
    // A kind whose elements are all gone stays in the map at 0 and is left out here.
    for (auto it = m_byType.cbegin(); it != m_byType.cend(); ++it)
        if (it.value() != 0)
            kinds << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
    return kinds.join(QStringLiteral(", "));
}

qint64 LiveElements::count(const QString& typeName) {
    count();
    return m_byType.value(typeName);
}

qint64 LiveElements::made() {
    count();
    return m_made;
}
