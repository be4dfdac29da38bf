#pragma once
// The list server's station states (stanje.json, see StationStates) from the list check:
// every station link of the list probed once, listened to for its song's title, and written
// down with its verdict, song, bit rate and the time it was checked.

#include "directory/stationstate.h"
#include "tools/listcheck.h"

#include <QDateTime>
#include <QList>
#include <optional>

// The station rows of sections (web links, headings and the list server left out), each link
// once: the document is keyed by link, and a link given to two rows plays the same stream.
QList<CheckRow> statusRows(const IniFile& file, const QStringList& sections);

// How long a station that plays is listened to for its song's title: ICY StreamTitle comes
// some two seconds after the first audio (Icecast sends it with the first metadata block).
constexpr int StatusTitleWaitMs = 4000;

StationState stationStateOf(const ProbeReport& report, const QDateTime& checked);

// The document of the rows finished: reports[i] checked at checkedAt[i]; the whole with its
// own time, now.
StationStates statusDocument(const QList<CheckRow>& rows,
                             const QList<std::optional<ProbeReport>>& reports,
                             const QList<QDateTime>& checkedAt, const QDateTime& now);

// The document's bytes, never more than the player reads (StationStates::MaxBytes): one
// hostile station must not blank the states of all. Over it, songs are left out, the longest
// first, then whole states (the longest links first); note says what was left out (empty when
// nothing was).
QByteArray statusDocumentBytes(StationStates states, QString* note);
