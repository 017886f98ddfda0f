/*
 * Numbers orders, keeps their file names unique and writes their files. Ids and claimed names live
 * in memory, so an order is open only in the object that issued its id. Claiming a name and
 * storing a file are separate steps, and storeFile does not check for a claim.
 */
#include "OrderStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

OrderStore::OrderStore(const QString& folder) : m_folder(folder) {}

// Skips ids whose folder exists: with 1001 and 1002 on disk it returns 1003.
QString OrderStore::newOrderId() {
    QString id;
    do
        id = QString::number(m_next++);
    while (!m_folder.isEmpty() && QFileInfo::exists(m_folder + QLatin1Char('/') + id));
    m_open.insert(id);
    if (!m_folder.isEmpty())
        QDir().mkpath(m_folder + QLatin1Char('/') + id);
    return id;
}

bool OrderStore::claimName(const QString& orderId, const QString& name) {
    QSet<QString>& names = m_names[orderId];
    const QString key = name.toUpper();
    if (names.contains(key))
        return false;
    names.insert(key);
    return true;
}

bool OrderStore::storeFile(const QString& orderId, const QStringList& folders, const QString& name,
                           const QByteArray& data, QString* error) {
    if (m_folder.isEmpty())
        return true;
    QString path = m_folder + QLatin1Char('/') + cleanName(orderId);
    for (const QString& folder : folders) {
        const QString clean = cleanName(folder);
        if (!clean.isEmpty())
            path += QLatin1Char('/') + clean;
    }
    QString file = cleanName(name);
    if (file.isEmpty())
        file = QStringLiteral("unnamed");
    if (!QDir().mkpath(path)) {
        *error = QStringLiteral("cannot create ") + path;
        return false;
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves no partial file under
    // that name.
    QSaveFile out(path + QLatin1Char('/') + file);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

QString OrderStore::cleanName(const QString& name) {
    QString clean;
    for (const QChar c : name)
        if (c != QLatin1Char('/') && c != QLatin1Char('\\') && c.unicode() >= 32 && c != QLatin1Char(':'))
            clean += c;
    clean = clean.trimmed();
    // Runs after the filter because removing separators can join dots: "..\..\a.jpg" becomes
    // "....a.jpg", then "..a.jpg", then ".a.jpg".
    while (clean.contains(QStringLiteral("..")))
        clean.replace(QStringLiteral(".."), QStringLiteral("."));
    if (clean == QLatin1String("."))
        return {};
    return clean;
}
