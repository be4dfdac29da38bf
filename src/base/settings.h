#pragma once
// The program's own settings: built-in defaults, overridden by a read-only settings file
// ($XDG_CONFIG_HOME/lumra-radio/lumra-radio.conf) and by environment variables for scripts.

#include <QString>

struct RadioSettings {
    QString listServerBase; // ends in "/"
    QString homePageUrl;
    int connectTimeoutSeconds = 10; // list download: time to connect
    int stallTimeoutSeconds = 15;   // list download: longest time without data
    int listTimeoutSeconds = 60;    // list download: the whole of it

    // Reads defaults, then the settings file, then LUMRA_LIST_SERVER, LUMRA_HOME_PAGE and the
    // LUMRA_*_TIMEOUT variables; a timeout that is not a positive number keeps its default.
    static RadioSettings load();
    static QString defaultListServerBase();
    static QString defaultHomePageUrl();
    static QString settingsFilePath();
};
