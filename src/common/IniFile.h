#pragma once

#include <QString>

// Values in an INI file ("[section]" lines, then "key=value" lines), read and written so that
// any one-line text comes back as it went in: commas, backslashes, quotes, Cyrillic, leading and
// trailing blanks. QSettings cannot promise that (a comma makes a list of the value), and a
// value written by the Windows program ("key=D:\orders") reads as it stands. Section and key
// names match in any letter case; the file is UTF-8.

// The value of key in section; defaultValue when the file, the section or the key is missing.
QString IniReadString(const QString& path, const QString& section, const QString& key,
                      const QString& defaultValue);

// Sets key in section, keeping every other line of the file; the file is replaced whole.
// Throws PravixError when the value holds a line break or the file cannot be written.
void IniWriteString(const QString& path, const QString& section, const QString& key, const QString& value);
