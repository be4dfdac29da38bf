// The floor the player is measured against (bench/player_bench.sh): what the program's own stack
// costs with nothing of the program on it. A bare web view started with the program's engine
// settings (web/webengineenvironment.h, the allocator's arenas as main() sets them) showing one
// page; with --playbin also a plain playbin in the same process (GStreamer as it comes, no
// settings of the program's) that plays a stream when told. GUI thread only; the playbin streams
// on GStreamer's threads.
//
//   floorplayer PAGE-URL [--playbin]
//
// With --playbin it reads commands from standard input, one a line: "play URI" sets URI on the
// playbin and plays it through pulsesink; "stop" sets it to NULL. It prints "window shown" to
// stderr once the window is shown, as the program logs it.

#include "web/webengineenvironment.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEngineView>

#include <gst/gst.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A playbin that plays what standard input asks for.
class FloorPlaybin {
public:
    FloorPlaybin() {
        gst_init(nullptr, nullptr);
        m_playbin = gst_element_factory_make("playbin", nullptr);
        if (GstElement* sink = gst_element_factory_make("pulsesink", nullptr))
            g_object_set(m_playbin, "audio-sink", sink, nullptr);
    }
    ~FloorPlaybin() {
        gst_element_set_state(m_playbin, GST_STATE_NULL);
        gst_object_unref(m_playbin);
    }
    FloorPlaybin(const FloorPlaybin&) = delete;
    FloorPlaybin& operator=(const FloorPlaybin&) = delete;

    void command(const std::string& line) {
        if (line.rfind("play ", 0) == 0) {
            gst_element_set_state(m_playbin, GST_STATE_NULL);
            g_object_set(m_playbin, "uri", line.substr(5).c_str(), nullptr);
            gst_element_set_state(m_playbin, GST_STATE_PLAYING);
        } else if (line == "stop") {
            gst_element_set_state(m_playbin, GST_STATE_NULL);
        }
    }

private:
    GstElement* m_playbin = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    mallopt(M_ARENA_MAX, 2);
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    finishWebEngineEnvironment();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PAGE-URL [--playbin]\n", argv[0]);
        return 2;
    }
    const bool withPlaybin = argc > 2 && std::strcmp(argv[2], "--playbin") == 0;

    QWebEngineView view;
    view.resize(800, 520);
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    std::fprintf(stderr, "window shown\n");

    std::unique_ptr<FloorPlaybin> playbin;
    std::unique_ptr<QSocketNotifier> input;
    std::string pending;
    if (withPlaybin) {
        playbin = std::make_unique<FloorPlaybin>();
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&] {
            char buffer[4096];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                input->setEnabled(false);
                QApplication::quit();
                return;
            }
            pending.append(buffer, size_t(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                playbin->command(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        });
    }
    return app.exec();
}
