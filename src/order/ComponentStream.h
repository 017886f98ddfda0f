#pragma once

#include <QByteArray>
#include <QString>

// The binary component stream ("TPF0") in which print records are stored: one object with
// named properties, integers little-endian in the smallest type that holds them, strings as
// Windows-1251 bytes. Only the value types a print record uses are known.
namespace ComponentStream {

enum ValueType : quint8 {
    vaNull = 0,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,
    vaFalse = 8,
    vaTrue = 9,
    vaLString = 12,
};

class Writer {
public:
    // Starts the stream: signature, class name, empty object name.
    explicit Writer(const QByteArray& className);
    void writeInteger(const QByteArray& name, qint32 value);
    void writeString(const QByteArray& name, const QString& value);
    void writeBoolean(const QByteArray& name, bool value);
    // Ends the property list and the (empty) list of owned objects.
    QByteArray finish();

private:
    void writeShortString(const QByteArray& bytes);
    QByteArray m_out;
};

// Reads one object; every read checks the bytes left, so a lying length is an EReadError.
class Reader {
public:
    explicit Reader(const QByteArray& data);
    // Checks the signature and returns the class name; the object name is skipped.
    QByteArray readHeader();
    // The next property's name, or an empty array at the end of the list.
    QByteArray nextProperty();
    qint32 readInteger(const QByteArray& property);
    QString readString(const QByteArray& property);
    bool readBoolean(const QByteArray& property);
    // The end-of-children marker.
    void readEnd();

private:
    quint8 readByte();
    QByteArray readBytes(qint64 count);
    QByteArray readShortString();
    const QByteArray m_data;
    qsizetype m_pos = 0;
};

} // namespace ComponentStream
