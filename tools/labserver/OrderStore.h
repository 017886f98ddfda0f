#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// Received orders on disk: one folder per order id under the store folder. Every name that
// comes from a client is cleaned before it becomes part of a path.
class OrderStore {
public:
    // An empty folder keeps nothing on disk (orders are still numbered and checked).
    explicit OrderStore(const QString& folder);

    // A new order id not used by any folder of the store.
    QString newOrderId();
    bool isOpen(const QString& orderId) const { return m_open.contains(orderId); }
    // Takes name for a file of the order; false when the order already holds a file of that
    // name in any letter case.
    bool claimName(const QString& orderId, const QString& name);

    // Writes data as file name under the order's folder and the given sub-folders.
    // Returns false (with a reason) when the file cannot be written.
    bool storeFile(const QString& orderId, const QStringList& folders, const QString& name,
                   const QByteArray& data, QString* error);

    // One path component as a client sent it, made harmless: no separators, no "..", no control
    // characters; empty when nothing is left.
    static QString cleanName(const QString& name);

private:
    QString m_folder;
    int m_next = 1001;
    QSet<QString> m_open;
    QHash<QString, QSet<QString>> m_names; // per order, upper case
};
