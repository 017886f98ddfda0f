/*
 * Writes and reads one object as a signature, a class name, an object name and a list of
 * properties, each a name, a type byte and its value. A Writer appends to m_out in call order and
 * is closed by finish(). A Reader moves m_pos forward only: readHeader() comes first, then
 * nextProperty() alternates with the read method that fits the property, and after the empty name
 * readEnd() takes the last marker.
 */
#include "ComponentStream.h"

#include "DPOFU.h"
#include "common/AnsiText.h"

#include <QtEndian>

namespace ComponentStream {

namespace {

const QByteArray signature = QByteArrayLiteral("TPF0");

// Being noreturn, it lets the read methods end in a switch without a return value; property serves
// only the message.
[[noreturn]] void invalidValue(const QByteArray& property) {
    throw EReadError(QStringLiteral("Invalid property value: %1").arg(QString::fromLatin1(property)));
}

} // namespace

Writer::Writer(const QByteArray& className) {
    m_out = signature;
    writeShortString(className);
    writeShortString({});
}

void Writer::writeShortString(const QByteArray& bytes) {
    // The length is a single byte, so bytes may hold at most 255; writeString() sees to that for
    // values, while names must keep to it themselves.
    m_out.append(char(bytes.size()));
    m_out.append(bytes);
}

void Writer::writeInteger(const QByteArray& name, qint32 value) {
    writeShortString(name);
    // The range picks the type: 127 is stored as 7F after vaInt8, 200 as C8 00 after vaInt16, and
    // 40000 as 40 9C 00 00 after vaInt32.
    if (value >= -128 && value <= 127) {
        m_out.append(char(vaInt8));
        m_out.append(char(value));
    } else if (value >= -32768 && value <= 32767) {
        m_out.append(char(vaInt16));
        const qint16 v = qToLittleEndian(qint16(value));
        m_out.append(reinterpret_cast<const char*>(&v), 2);
    } else {
        m_out.append(char(vaInt32));
        const qint32 v = qToLittleEndian(value);
        m_out.append(reinterpret_cast<const char*>(&v), 4);
    }
}

void Writer::writeString(const QByteArray& name, const QString& value) {
    writeShortString(name);
    const QByteArray bytes = AnsiText::toAnsi(value);
    // Measured in converted bytes, not in characters of value. 255 bytes still fit the one-byte
    // length; 256 need vaLString with the length 00 01 00 00.
    if (bytes.size() <= 255) {
        m_out.append(char(vaString));
        writeShortString(bytes);
    } else {
        m_out.append(char(vaLString));
        const qint32 len = qToLittleEndian(qint32(bytes.size()));
        m_out.append(reinterpret_cast<const char*>(&len), 4);
        m_out.append(bytes);
    }
}

void Writer::writeBoolean(const QByteArray& name, bool value) {
    writeShortString(name);
    // The type byte is itself the value; nothing follows it.
    m_out.append(char(value ? vaTrue : vaFalse));
}

QByteArray Writer::finish() {
    // The first zero reads back as an empty property name, the second is what readEnd() expects.
    // Nothing may be written after them, so this is called once.
    m_out.append(char(vaNull));
    m_out.append(char(vaNull));
    return m_out;
}

Reader::Reader(const QByteArray& data) : m_data(data) {}

quint8 Reader::readByte() {
    return quint8(readBytes(1).at(0));
}

QByteArray Reader::readBytes(qint64 count) {
    // Lengths come from the data: FF FF FF FF after vaLString is -1 and is refused here, as is a
    // count beyond the remaining bytes.
    if (count < 0 || count > m_data.size() - m_pos)
        throw EReadError(QStringLiteral("Stream read error"));
    const QByteArray out = m_data.mid(m_pos, qsizetype(count));
    m_pos += qsizetype(count);
    return out;
}

QByteArray Reader::readShortString() {
    return readBytes(readByte());
}

QByteArray Reader::readHeader() {
    if (m_data.size() < signature.size() || !m_data.startsWith(signature))
        throw EReadError(QStringLiteral("Invalid stream format"));
    m_pos = signature.size();
    const QByteArray className = readShortString();
    readShortString();
    return className;
}

// Moves past the name only; the value must be read before the next call, or its bytes would be
// taken for a name.
QByteArray Reader::nextProperty() {
    return readShortString();
}

qint32 Reader::readInteger(const QByteArray& property) {
    switch (readByte()) {
    case vaInt8:
        // The cast restores the sign: byte F6 is -10, not 246.
        return qint8(readByte());
    case vaInt16:
        return qFromLittleEndian<qint16>(readBytes(2).constData());
    case vaInt32:
        return qFromLittleEndian<qint32>(readBytes(4).constData());
    default:
        invalidValue(property);
    }
}

QString Reader::readString(const QByteArray& property) {
    switch (readByte()) {
    case vaString:
        return AnsiText::fromAnsi(readShortString());
    case vaLString:
        return AnsiText::fromAnsi(readBytes(qFromLittleEndian<qint32>(readBytes(4).constData())));
    default:
        invalidValue(property);
    }
}

bool Reader::readBoolean(const QByteArray& property) {
    switch (readByte()) {
    case vaFalse:
        return false;
    case vaTrue:
        return true;
    default:
        invalidValue(property);
    }
}

void Reader::readEnd() {
    if (readByte() != vaNull)
        throw EReadError(QStringLiteral("Stream read error"));
}

} // namespace ComponentStream
