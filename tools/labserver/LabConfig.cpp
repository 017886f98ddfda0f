/*
 * Reads the lab's offer and accounts from a JSON file and checks logins against them. load throws
 * only for a file it cannot open or whose top level is no object; a missing or mistyped entry
 * becomes an empty list, an empty string or zero.
 */
#include "LabConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

LabConfig LabConfig::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Text that fails to parse gives a null document, so this test covers syntax errors as well.
    if (!document.isObject())
        throw std::runtime_error(path.toStdString() + ": " + error.errorString().toStdString());
    const QJsonObject root = document.object();

    LabConfig config;
    // The only entry with a default of its own; clients must send the same version text.
    config.version = root.value(QStringLiteral("version")).toString(QStringLiteral("2.2"));
    // An absent key yields an empty array, and the loop does not run.
    for (const QJsonValue& v : root.value(QStringLiteral("accounts")).toArray())
        config.accounts.append(
            {v[QStringLiteral("email")].toString(), v[QStringLiteral("password")].toString()});
    for (const QJsonValue& v : root.value(QStringLiteral("formats")).toArray())
        config.formats.append({v[QStringLiteral("name")].toString(), v[QStringLiteral("text")].toString()});
    for (const QJsonValue& v : root.value(QStringLiteral("papers")).toArray())
        config.papers.append(v.toString());
    for (const QJsonValue& v : root.value(QStringLiteral("places")).toArray())
        config.places.append(v.toString());
    const QJsonObject prices = root.value(QStringLiteral("prices")).toObject();
    for (auto it = prices.begin(); it != prices.end(); ++it)
        config.prices.insert(it.key(), it.value().toDouble());
    for (const QJsonValue& v : root.value(QStringLiteral("fullprice")).toArray())
        config.fullPrice.append(
            {v[QStringLiteral("group")].toString(), v[QStringLiteral("product")].toString(),
             v[QStringLiteral("price")].toDouble(), v[QStringLiteral("actionid")].toInt()});
    config.finalMessage = root.value(QStringLiteral("final_message")).toString();
    return config;
}

// An empty e-mail never matches, even if an account is configured without one. The password must
// match exactly, letter case included.
bool LabConfig::knows(const QString& email, const QString& password) const {
    for (const Account& account : accounts)
        if (!email.isEmpty() && account.email.compare(email, Qt::CaseInsensitive) == 0 &&
            account.password == password)
            return true;
    return false;
}
