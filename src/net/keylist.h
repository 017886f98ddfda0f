#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The fixed multipart delimiter every request uses: 29 hyphens and "7cf29e12c04".
inline const QByteArray Boundry = QByteArrayLiteral("-----------------------------7cf29e12c04");

// One pair as returned by TKeyList::Get.
struct TKeyListItem {
    QString Key;
    QString Value;
};

// The ordered request fields: entries go on the wire in the order they were added, repeats and
// empty values included. Texts travel as Windows-1251 bytes.
class TKeyList {
public:
    // Appends one field; an empty value is a valid field.
    void AddStrings(const QString& Key, const QString& Value);
    // Removes field Index (used to drop a field before reusing the list for the next request).
    void Delete(int Index);
    int Count() const { return int(Keys.size()); }
    TKeyListItem Get(int Index) const;
    // The multipart body of every field, each part followed by the close-delimiter line.
    QByteArray GetParamString(const QByteArray& Boundry) const;
    // The fields as a form-encoded query text (no leading "?").
    QByteArray GetSimpleParamString() const;

private:
    QStringList Keys;
    QStringList Values;
};

// The bytes of one multipart part: CR LF, delimiter, CR LF, the disposition line, an empty line,
// the value and CR LF.
QByteArray PrepareVariable(const QByteArray& Name, const QByteArray& Value, const QByteArray& Boundry);
