/*
 * Builds the settings in layers, each overriding the one before: built-in values, the settings
 * file, then environment variables. Repairs come last, so they apply to whichever layer supplied a
 * value. The result is a plain struct, and nothing is written back.
 */
#include "base/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString RadioSettings::defaultListServerBase() {
    return QStringLiteral("https://lista.lumra-radio.example/");
}

QString RadioSettings::defaultHomePageUrl() {
    return QStringLiteral("https://www.lumra-radio.example/");
}

QString RadioSettings::settingsFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty variable counts as unset.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/lumra-radio/lumra-radio.conf");
}

RadioSettings RadioSettings::load() {
    RadioSettings s;
    s.listServerBase = defaultListServerBase();
    s.homePageUrl = defaultHomePageUrl();

    const QString path = settingsFilePath();
    if (QFileInfo::exists(path)) {
        const QSettings file(path, QSettings::IniFormat);
        s.listServerBase =
            file.value(QStringLiteral("ListServerBase"), s.listServerBase).toString();
        s.homePageUrl = file.value(QStringLiteral("HomePageUrl"), s.homePageUrl).toString();
        // Text that is no number becomes 0 here and is caught by the checks at the end:
        // "ConnectTimeout=abc" ends as 10.
        s.connectTimeoutSeconds =
            file.value(QStringLiteral("ConnectTimeout"), s.connectTimeoutSeconds).toInt();
        s.stallTimeoutSeconds =
            file.value(QStringLiteral("StallTimeout"), s.stallTimeoutSeconds).toInt();
        s.listTimeoutSeconds =
            file.value(QStringLiteral("ListTimeout"), s.listTimeoutSeconds).toInt();
    }
    if (const QString v = qEnvironmentVariable("LUMRA_LIST_SERVER"); !v.isEmpty())
        s.listServerBase = v;
    if (const QString v = qEnvironmentVariable("LUMRA_HOME_PAGE"); !v.isEmpty())
        s.homePageUrl = v;
    // An unset or unreadable variable gives 0, so only a positive number replaces what the file
    // set; LUMRA_CONNECT_TIMEOUT=0 leaves a file's 20 in place.
    if (const int v = qEnvironmentVariableIntValue("LUMRA_CONNECT_TIMEOUT"); v > 0)
        s.connectTimeoutSeconds = v;
    if (const int v = qEnvironmentVariableIntValue("LUMRA_STALL_TIMEOUT"); v > 0)
        s.stallTimeoutSeconds = v;
    if (const int v = qEnvironmentVariableIntValue("LUMRA_LIST_TIMEOUT"); v > 0)
        s.listTimeoutSeconds = v;

    // The list file and the page both lie under the base: keep it a directory address.
    if (!s.listServerBase.endsWith(u'/'))
        s.listServerBase += u'/';
    // These fallbacks repeat the initial values in the struct, because the file may have
    // overwritten those; change both together.
    if (s.connectTimeoutSeconds <= 0)
        s.connectTimeoutSeconds = 10;
    if (s.stallTimeoutSeconds <= 0)
        s.stallTimeoutSeconds = 15;
    if (s.listTimeoutSeconds <= 0)
        s.listTimeoutSeconds = 60;
    return s;
}
