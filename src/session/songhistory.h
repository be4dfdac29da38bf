#pragma once
// The songs heard: every title a station named while it played (time, station, song), newest
// last, a song repeated right after itself once, the last MostSongs kept. Kept between starts
// in the state folder ($XDG_STATE_HOME/lumra-radio/songs.tsv, one tab-separated line a song),
// written through SafeFileWriter. Writes are gathered: a station that names a new title every
// second costs one write per SaveDelay, not one per title. Owned by the listening session;
// GUI thread.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class QTimer;

struct HeardSong {
    QDateTime time; // local time it was first named
    QString station;
    QString song;
    friend bool operator==(const HeardSong&, const HeardSong&) = default;
};

class SongHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int MostSongs = 200;
    // A change is written once this long passed since the first one not yet written (ms).
    static constexpr int SaveDelay = 5000;
    // A field longer than this is cut (a profile value's length): the file stays small.
    static constexpr int LongestField = 2048;

    // Reads the file of path; an empty path: the state folder's songs.tsv. A missing,
    // oversized or broken file gives no songs (broken lines are left out).
    explicit SongHistory(const QString& path = QString(), QObject* parent = nullptr);
    // Writes what is not written yet.
    ~SongHistory() override;

    static QString defaultPath();
    QString path() const { return m_path; }

    // Oldest first.
    const QList<HeardSong>& songs() const { return m_songs; }
    // Adds song, heard on station at time; false (nothing added) for an empty song or the
    // same station and song as the newest. Blanks around it and line breaks and tabs in it
    // become single blanks.
    bool add(const QString& station, const QString& song,
             const QDateTime& time = QDateTime::currentDateTime());
    // One song as a line to copy: "2026-12-21 11:40  Radio 1  Artist - Song".
    static QString lineOf(const HeardSong& song);

    // Writes now when a change waits; false when the file cannot be written (the songs stay
    // in memory and the next change tries again).
    bool save();

signals:
    void songAdded(const HeardSong& song);
    // The file was written.
    void saved();

private:
    void load();

    QString m_path;
    QList<HeardSong> m_songs;
    QTimer* m_saver;
    bool m_dirty = false;
};
