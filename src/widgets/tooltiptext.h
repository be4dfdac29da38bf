#pragma once
// The rich text of a tooltip made of plain lines (texts from servers and the listener's files:
// escaped, never read as markup). Lines of an ordinary length stay whole: a tooltip's label
// would otherwise wrap a short text into a narrow block of its own choosing, a song title or a
// folder's path broken after every blank or slash. A longer line (a song title of a thousand
// characters) wraps at the label's width.

#include <QString>
#include <QStringList>

// Lines up to this long are kept whole.
inline constexpr qsizetype ToolTipLineKeptWhole = 160;

// Empty for no lines.
QString toolTipText(const QStringList& lines);
