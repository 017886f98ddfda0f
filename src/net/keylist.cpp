/*
 * Holds request fields in two parallel lists, where equal indices make one field, and renders them
 * as a multipart body or as a query text. Both ways convert the texts to Windows-1251 bytes before
 * framing or escaping them.
 */
#include "keylist.h"

#include "common/AnsiText.h"

namespace {

// application/x-www-form-urlencoded: blanks as "+", everything but unreserved characters escaped.
QByteArray formEncode(const QString& text) {
    // Blanks are left unescaped for the replacement below; a real "+" is "%2B" by then, so "a b+c"
    // gives "a+b%2Bc".
    QByteArray encoded = AnsiText::toAnsi(text).toPercentEncoding(" ");
    encoded.replace(' ', '+');
    return encoded;
}

} // namespace

void TKeyList::AddStrings(const QString& Key, const QString& Value) {
    Keys.append(Key);
    Values.append(Value);
}

// Both lists must lose the same index, or later keys would pair with the wrong values.
void TKeyList::Delete(int Index) {
    Keys.removeAt(Index);
    Values.removeAt(Index);
}

TKeyListItem TKeyList::Get(int Index) const {
    return TKeyListItem{Keys.at(Index), Values.at(Index)};
}

QByteArray TKeyList::GetParamString(const QByteArray& Boundry) const {
    QByteArray body;
    for (int i = 0; i < Keys.size(); ++i) {
        // The part ends in CR LF, so the delimiter and "--" begin a line of their own.
        body += PrepareVariable(AnsiText::toAnsi(Keys.at(i)), AnsiText::toAnsi(Values.at(i)), Boundry);
        body += Boundry;
        body += "--";
    }
    return body;
}

QByteArray TKeyList::GetSimpleParamString() const {
    QByteArray query;
    for (int i = 0; i < Keys.size(); ++i) {
        if (i > 0)
            query += '&';
        query += formEncode(Keys.at(i));
        query += '=';
        query += formEncode(Values.at(i));
    }
    return query;
}

QByteArray PrepareVariable(const QByteArray& Name, const QByteArray& Value, const QByteArray& Boundry) {
    QByteArray part;
    // The fixed text takes 49 bytes, so 60 spares further allocations.
    part.reserve(Boundry.size() + Name.size() + Value.size() + 60);
    part += "\r\n";
    part += Boundry;
    part += "\r\nContent-Disposition: form-data; name=\"";
    part += Name;
    part += "\"\r\n\r\n";
    part += Value;
    part += "\r\n";
    return part;
}
