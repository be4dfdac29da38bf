#pragma once
// The world's station directory in the search line "Trazi": once typing rests for RestMs, the
// text goes to the directory (WorldDirectory) and its stations come after the list's matches
// under the heading "¤ Svijet" (or "¤ Svijet (nije dostupan)" when it cannot answer). The
// list's matches never wait for it; a text typed meanwhile supersedes the search under way.
// Which server: LUMRA_DIRECTORY, else the list's Direktorij (empty: off), else the public
// directory. The listener can switch it off ("Trazi i u svijetu"; the session keeps the choice).
// Owned by the station list's browser (StationBrowser); GUI thread.

#include "directory/stationdirectory.h"
#include "directory/worlddirectory.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class WorldSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int RestMs = 400;
    // The section of the directory's rows (Station::section).
    static const QString Section;

    explicit WorldSearch(QObject* parent = nullptr);

    // The server for a list's Direktorij (null: not named), LUMRA_DIRECTORY first.
    static QString serverFor(const QString& listDirectory);
    // A new list's choice of server; the search under way is dropped.
    void setServer(const QString& server);
    QString server() const;
    // Whether a search goes to the directory: a server, and the listener's choice.
    bool isActive() const;
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on);

    // The search line now holds text: the directory is asked once typing rests (nothing for
    // a blank text; whatever was asked before is dropped).
    void typed(const QString& text);
    // The row's station was played: counted at the directory when it is one of its rows.
    void notePlayed(const Station& row);
    WorldDirectory* directory() const { return m_directory; }

signals:
    // The rows for text: "¤ Svijet" and the stations, or "¤ Svijet (nije dostupan)" alone.
    void rowsReady(const QString& text, const QList<Station>& rows);

private:
    void ask();

    WorldDirectory* m_directory = nullptr;
    QTimer m_rest;
    QString m_text;
    bool m_enabled = true;
    QHash<QString, QString> m_uuidByLink; // of the rows shown last
};
