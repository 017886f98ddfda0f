/*
 * Supplies the strings and keys that PRAVIX_ macros fix at build time, and holds the values that
 * change while the program runs. Each changeable value is a static inside its function, so it is
 * built on first use, and a caller changes it by assigning to the returned reference.
 */
#include "AppValues.h"

#include <QStringList>

namespace App {

QString FileVersion() {
    QStringList parts = QStringLiteral(PRAVIX_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

QString MainCaption() {
    return QStringLiteral("Модуль Оптовой Фотопечати  ") + QLatin1Char(' ') + FileVersion();
}

const TKeyMaterial& KeyMaterial() {
    static const TKeyMaterial keys{QByteArray::fromHex(PRAVIX_KEY_E), QByteArray::fromHex(PRAVIX_KEY_N),
                                   QByteArray::fromHex(PRAVIX_KEY_D)};
    return keys;
}

QString SavePassPhrase() {
    const QByteArray file = QByteArray::fromHex(PRAVIX_PASSPHRASE_FILE_HEX);
    // Takes the first line that is neither empty nor started by '#'; blanks stay part of the
    // phrase.
    for (QByteArray line : file.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && !line.startsWith('#'))
            return QString::fromUtf8(line);
    }
    return QString();
}

QString DefaultServer() {
    return QStringLiteral(PRAVIX_DEFAULT_SERVER);
}

QString& SERVER() {
    static QString value = DefaultServer();
    return value;
}

QString& Order1C() {
    static QString value;
    return value;
}

std::array<QString, 6>& USER() {
    static std::array<QString, 6> value;
    return value;
}

TUnreadablePasswords& UnreadablePasswords() {
    static TUnreadablePasswords value;
    return value;
}

QString& SESSION() {
    static QString value;
    return value;
}

QString& ORDERID() {
    static QString value;
    return value;
}

} // namespace App
