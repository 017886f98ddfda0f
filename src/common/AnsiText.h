#pragma once

#include <QByteArray>
#include <QString>

// The one place where text crosses between QString and the Windows-1251 bytes that the
// print records, server fields and catalog caches carry.
namespace AnsiText {

// Text as Windows-1251 bytes; characters the code page lacks, and the control character SUB,
// become '?': the result never holds the byte 0x1A.
QByteArray toAnsi(const QString& text);

// True when every character of text has a Windows-1251 byte (toAnsi then loses nothing).
bool representable(const QString& text);

// Windows-1251 bytes as text.
QString fromAnsi(const QByteArray& bytes);

// Upper case as the code page understands it (Latin and Cyrillic letters, Ё included).
QString upper(const QString& text);

// True when Windows-1251 has a byte for the character (other than the control character SUB).
bool canSpell(char32_t ucs4);

} // namespace AnsiText
