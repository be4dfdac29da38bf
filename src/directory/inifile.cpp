#include "directory/inifile.h"

IniFile IniFile::fromBytes(const QByteArray&) { return {}; }
IniFile IniFile::open(const QString&) { return {}; }
QStringList IniFile::readSectionValues(const QString&) const { return {}; }
QList<IniFile::KeyLine> IniFile::sectionLines(const QString&) const { return {}; }
QString IniFile::readString(const QString&, const QString&, const QString& def) const { return def; }
QStringList IniFile::sectionNames() const { return {}; }
