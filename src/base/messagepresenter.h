#pragma once
// Where the program's message boxes go. The window installs one that shows real boxes;
// tests install one that records them.

#include <QString>

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // A plain modal box: application title as caption, no icon, one OK button.
    virtual void message(const QString& text) = 0;
    // The standard error box: stop icon, OK button; text already has its full stop.
    virtual void error(const QString& text) = 0;
    // Shows text as a plain box, then ends the process with exitCode; does not return.
    [[noreturn]] virtual void fatal(const QString& text, int exitCode) = 0;
};

// The text of the standard error box for an error message: a full stop is appended unless the
// message already ends in a character that sorts at or before it (".", " ", "!", ")", ",", ...).
QString standardErrorText(const QString& message);
