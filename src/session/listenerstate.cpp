/*
 * Turns the listener's choices into a small escaped INI text and back, and folds the versions of
 * several writers into one. Reading goes from readStateFile() to parse(), which starts from the
 * defaults and overwrites what it can read; writing goes from serialized() through SafeFileWriter
 * in save(). saveChanges() reads the file again and merges three ways before it saves, while
 * saveVolume(), saveFlag() and saveSongAlerts() load, change one member and save. No state is held
 * between calls, so a caller that wants a merge has to keep its own base.
 */
#include "session/listenerstate.h"

#include "base/logging.h"
#include "base/safefilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <optional>

namespace {
// Lower case, because parse() and flagOf() lower the text before they compare. serialized() spells
// the keys out itself, so a renamed key has to change there too.
const QByteArray VolumeKey = "volume";
const QByteArray ResumeKey = "resumeatstart";
const QByteArray NotificationsKey = "notifications";
const QByteArray KeepPlayingKey = "keepplayingintray";
const QByteArray KeepShortKey = "keepshortrecordings";
const QByteArray StationKey = "station";
const QByteArray FavouritesSection = "favourites";
const QByteArray RecentSection = "recent";
const QByteArray SongAlertsSection = "songalerts";
const QByteArray TextKey = "text";

// With no raw blank left in it, a field can neither run into the next one nor lose its ends to
// trimmed(). "50% hit" becomes "50%25%20hit".
QByteArray escaped(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // Plain char may be signed: a UTF-8 byte such as 0xC5 would then be negative, pass for a
        // control byte and give a negative index into hex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == '%' || byte == 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The field as written by escaped(); nothing for a broken escape, a raw control byte or
// anything that is not UTF-8.
std::optional<QString> unescaped(QByteArrayView field) {
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '%') {
            // In "%4" i + 2 is 2, not below the size of 2, so high stays -1. low is looked up
            // after a good high, hence the one test of low covers a short escape and either bad
            // digit.
            const int high = i + 2 < field.size() ? hexValue(field[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(field[i + 2]) : -1;
            if (low < 0)
                return std::nullopt;
            bytes += char(high * 16 + low);
            i += 2;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return std::nullopt;
        } else {
            bytes += c;
        }
    }
    // Stateless makes a sequence cut off at the end an error. The result has to become a QString
    // before hasError() is asked, as decode() converts lazily.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError() || text.size() > ListenerState::LongestField)
        return std::nullopt;
    return text;
}

// Cuts at the first raw blank, so further unescaped blanks belong to the caption. Without a blank
// the whole value is the link and the caption is empty, which is accepted; an empty link is not.
std::optional<RememberedStation> stationOf(QByteArrayView value) {
    // An empty caption leaves no blank once the line's end is trimmed.
    qsizetype blank = value.indexOf(' ');
    if (blank < 0)
        blank = value.size();
    const std::optional<QString> link = unescaped(value.first(blank));
    const std::optional<QString> caption =
        unescaped(blank < value.size() ? value.sliced(blank + 1) : QByteArrayView());
    if (!link || !caption || link->isEmpty())
        return std::nullopt;
    return RememberedStation{*caption, *link};
}

// The same limits as on reading, so that no station is written that stationOf() would refuse for
// its length.
bool fits(const RememberedStation& station) {
    return !station.link.isEmpty() && station.link.size() <= ListenerState::LongestField &&
           station.caption.size() <= ListenerState::LongestField;
}

// The file's bytes; nothing when it is missing, not a small regular file or unreadable.
std::optional<QByteArray> readStateFile() {
    const QString path = ListenerState::stateFilePath();
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // Asked before the file is opened, since opening a FIFO for reading can block until a writer
    // comes.
    if (!info.isFile() || info.size() > ListenerState::LargestStateFile) {
        qCDebug(lcApp) << "state file not read, not a small regular file:" << path;
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than the limit: the size seen above may be out of date, and the extra byte
    // shows that the file outgrew it without reading the rest.
    QByteArray bytes = file.read(ListenerState::LargestStateFile + 1);
    if (bytes.size() > ListenerState::LargestStateFile) {
        qCDebug(lcApp) << "state file not read, it grew while being read:" << path;
        return std::nullopt;
    }
    return bytes;
}

} // namespace

QString ListenerState::stateFilePath() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path counts as unset; otherwise the file's place would depend on the directory
    // the program was started in.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/lumra-radio/lumra-radio.state");
}

// Has no failure result: a line without "=" or with an unknown key is passed over. A later volume
// or on/off line overrides an earlier one, while list entries are appended in file order up to
// their limit.
ListenerState ListenerState::parse(const QByteArray& bytes) {
    ListenerState state;
    QByteArray section;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed().toLower();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == VolumeKey) {
            // The last "Volume=" line counts, in whatever section.
            bool ok = false;
            const int level = value.toInt(&ok);
            // A bad level gives the default, not the line before it: "Volume=30" followed by
            // "Volume=130" ends at 50.
            state.volume = ok && level >= 0 && level <= 100 ? level : DefaultVolume;
        } else if (key == ResumeKey) {
            state.resumeAtStart = value == "true" || value == "1";
        } else if (key == NotificationsKey) {
            state.notifications = value == "true" || value == "1";
        } else if (key == KeepPlayingKey) {
            state.keepPlayingInTray = value == "true" || value == "1";
        } else if (key == KeepShortKey) {
            state.keepShortRecordings = value == "true" || value == "1";
        } else if (key == StationKey &&
                   (section == FavouritesSection || section == RecentSection)) {
            QList<RememberedStation>& stations =
                section == FavouritesSection ? state.favourites : state.recent;
            const int most = section == FavouritesSection ? MostFavourites : MostRecent;
            const std::optional<RememberedStation> station = stationOf(value);
            if (!station) {
                qCDebug(lcApp) << "state file: a station line that cannot be read, left out";
                continue;
            }
            // Caption and link are compared together, so one link under two captions counts as two
            // stations.
            if (stations.size() < most && !stations.contains(*station))
                stations.append(*station);
        } else if (key == TextKey && section == SongAlertsSection) {
            const std::optional<QString> text = unescaped(value);
            if (text && !text->isEmpty() && text->size() <= LongestSongAlert &&
                state.songAlerts.size() < MostSongAlerts && !state.songAlerts.contains(*text))
                state.songAlerts.append(*text);
        }
    }
    return state;
}

// The volume and the on/off keys are written even at their defaults, a list's section just when
// the list has entries.
QByteArray ListenerState::serialized() const {
    QByteArray out = "[General]\nVolume=" + QByteArray::number(qBound(0, volume, 100)) + '\n';
    out += resumeAtStart ? "ResumeAtStart=true\n" : "ResumeAtStart=false\n";
    out += notifications ? "Notifications=true\n" : "Notifications=false\n";
    out += keepPlayingInTray ? "KeepPlayingInTray=true\n" : "KeepPlayingInTray=false\n";
    out += keepShortRecordings ? "KeepShortRecordings=true\n" : "KeepShortRecordings=false\n";
    const auto write = [&out](const char* head, const QList<RememberedStation>& stations,
                              int most) {
        if (stations.isEmpty())
            return;
        out += head;
        int written = 0;
        for (const RememberedStation& station : stations) {
            if (written == most)
                break;
            // A station that does not fit takes up no place: of 201 favourites with one too long,
            // the other 200 are all written.
            if (!fits(station))
                continue;
            out += "Station=" + escaped(station.link) + ' ' + escaped(station.caption) + '\n';
            ++written;
        }
    };
    write("[Favourites]\n", favourites, MostFavourites);
    write("[Recent]\n", recent, MostRecent);
    if (!songAlerts.isEmpty()) {
        out += "[SongAlerts]\n";
        for (const QString& text : songAlerts.mid(0, MostSongAlerts)) {
            if (!text.isEmpty() && text.size() <= LongestSongAlert)
                out += "Text=" + escaped(text) + '\n';
        }
    }
    return out;
}

ListenerState ListenerState::load() {
    const std::optional<QByteArray> bytes = readStateFile();
    return bytes ? parse(*bytes) : ListenerState();
}

// Replaces the whole file with this state, whatever was written there since it was loaded;
// saveChanges() merges before it comes here.
bool ListenerState::save(QString* why) const {
    const QString path = stateFilePath();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        qCDebug(lcApp) << "cannot make the state directory for" << path;
        if (why)
            *why = QStringLiteral("folder %1 se ne moze napraviti").arg(QFileInfo(path).path());
        return false;
    }
    // Never through a link or into a FIFO or device at the name: see SafeFileWriter.
    SafeFileWriter file(path);
    if (!file.write(serialized())) {
        qCDebug(lcApp) << "cannot write the state file:" << file.errorText();
        if (why)
            *why = file.errorText();
        return false;
    }
    return true;
}

namespace {
// When both sides changed the value, mine wins: base 50, mine 60 and theirs 70 give 60, while mine
// still at 50 gives 70.
template <typename T> T changed(const T& base, const T& mine, const T& theirs) {
    return mine != base ? mine : theirs;
}

// A set kept in the listener's order: mine, less what the other writer took out since base,
// with what it added since (after mine).
template <typename T>
QList<T> mergedSet(const QList<T>& base, const QList<T>& mine, const QList<T>& theirs) {
    // With base A B, mine A B C and theirs A D, B was taken out by theirs and goes, C is new here
    // and stays: A C so far.
    QList<T> out;
    for (const T& entry : mine)
        if (!base.contains(entry) || theirs.contains(entry))
            out.append(entry);
    // D is not in base, so theirs added it: A C D. An entry taken out here is still in base and is
    // therefore not brought back.
    for (const T& entry : theirs)
        if (!base.contains(entry) && !out.contains(entry))
            out.append(entry);
    return out;
}

// Recent stations, newest first: the ones played here since base (each play puts its station
// first) before theirs.
QList<RememberedStation> mergedRecent(const QList<RememberedStation>& base,
                                      const QList<RememberedStation>& mine,
                                      const QList<RememberedStation>& theirs) {
    // base's first entry marks where the old part of mine begins. With base A B, mine C A B and
    // theirs D A B it is found at 1, so C goes in front and the loop adds the rest: C D A B. When
    // base is empty or its first entry has left mine, the whole of mine goes in front.
    const qsizetype fresh = base.isEmpty() ? -1 : mine.indexOf(base.first());
    QList<RememberedStation> out = mine.first(fresh < 0 ? mine.size() : fresh);
    for (const RememberedStation& entry : theirs)
        if ((mine.contains(entry) || !base.contains(entry)) && !out.contains(entry))
            out.append(entry);
    return out;
}
} // namespace

ListenerState ListenerState::merged(const ListenerState& base, const ListenerState& mine,
                                    const ListenerState& theirs) {
    ListenerState out;
    out.volume = changed(base.volume, mine.volume, theirs.volume);
    out.resumeAtStart = changed(base.resumeAtStart, mine.resumeAtStart, theirs.resumeAtStart);
    out.notifications = changed(base.notifications, mine.notifications, theirs.notifications);
    out.keepPlayingInTray =
        changed(base.keepPlayingInTray, mine.keepPlayingInTray, theirs.keepPlayingInTray);
    out.keepShortRecordings =
        changed(base.keepShortRecordings, mine.keepShortRecordings, theirs.keepShortRecordings);
    // Mine come first in the union, so the cut to the limit below falls on theirs' additions
    // first.
    out.favourites = mergedSet(base.favourites, mine.favourites, theirs.favourites);
    out.recent = mergedRecent(base.recent, mine.recent, theirs.recent);
    // The bounds hold for the union too.
    out.favourites = out.favourites.mid(0, MostFavourites);
    out.recent = out.recent.mid(0, MostRecent);
    return out;
}

// The file is read right here, so theirs is its present content. After a success the caller has to
// move its base on, or changes already saved would count as new again.
bool ListenerState::saveChanges(const ListenerState& base, QString* why) const {
    return merged(base, *this, load()).save(why);
}

int ListenerState::loadVolume() {
    return load().volume;
}

// Loads first because save() writes the whole file; a fresh state with just a level would reset
// the rest to defaults.
bool ListenerState::saveVolume(int percent) {
    ListenerState state = load();
    state.volume = qBound(0, percent, 100);
    return state.save();
}

namespace {
// The one table behind loadFlag() and saveFlag(), matching keys in any case. The pointer leads
// into state and is good as long as that object lives. A new on/off key needs a line here as well
// as in parse() and serialized().
bool* flagOf(ListenerState& state, const QByteArray& key) {
    const QByteArray name = key.toLower();
    if (name == NotificationsKey)
        return &state.notifications;
    if (name == KeepPlayingKey)
        return &state.keepPlayingInTray;
    if (name == KeepShortKey)
        return &state.keepShortRecordings;
    if (name == ResumeKey)
        return &state.resumeAtStart;
    return nullptr;
}
} // namespace

bool ListenerState::loadFlag(const QByteArray& key, bool fallback) {
    ListenerState state = load();
    const bool* flag = flagOf(state, key);
    // A known key that the file lacks gives the state's own default, not fallback.
    return flag ? *flag : fallback;
}

bool ListenerState::saveSongAlerts(const QStringList& texts) {
    ListenerState state = load();
    state.songAlerts = texts;
    return state.save();
}

bool ListenerState::saveFlag(const QByteArray& key, bool on) {
    ListenerState state = load();
    bool* flag = flagOf(state, key);
    if (!flag)
        return false;
    *flag = on;
    return state.save();
}
