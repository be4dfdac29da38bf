// A disk whose fsync waits for the test: preloaded (LD_PRELOAD) into a child process, it holds
// each fsync of a file whose name matches a pattern until a gate file exists, so a test can
// order the commits of two processes exactly, as a slow disk orders them by chance.
//
//   LUMRA_FSYNC_GATE="PATTERN=GATE[;PATTERN=GATE...]"
//
// PATTERN is an fnmatch pattern for the file's base name (read from /proc/self/fd); the first
// matching rule counts. A gate that does not appear within 60 s lets the fsync through, so a
// broken test ends instead of hanging. Files matching no rule sync at once.

#include <fnmatch.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const char* gateFor(int fd, char* gate, size_t gateSize) {
    const char* rules = getenv("LUMRA_FSYNC_GATE");
    if (!rules)
        return nullptr;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return nullptr;
    path[length] = '\0';
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;

    char copy[4096];
    snprintf(copy, sizeof copy, "%s", rules);
    char* save = nullptr;
    for (char* rule = strtok_r(copy, ";", &save); rule; rule = strtok_r(nullptr, ";", &save)) {
        char* equals = strchr(rule, '=');
        if (!equals)
            continue;
        *equals = '\0';
        if (fnmatch(rule, name, 0) == 0) {
            snprintf(gate, gateSize, "%s", equals + 1);
            return gate;
        }
    }
    return nullptr;
}

} // namespace

extern "C" int fsync(int fd) {
    char gate[PATH_MAX];
    if (gateFor(fd, gate, sizeof gate)) {
        const timespec tick = {0, 10 * 1000 * 1000};
        for (int i = 0; i < 6000 && access(gate, F_OK) != 0; ++i)
            nanosleep(&tick, nullptr);
    }
    return int(syscall(SYS_fsync, fd));
}
