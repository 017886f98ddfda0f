#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// What the lab offers and whom it serves, read from a JSON file (or the built-in demo).
struct LabConfig {
    struct Account {
        QString email;
        QString password;
    };
    struct Format {
        QString name;
        QString text;
    };
    struct Product {
        QString group;
        QString product;
        double price = 0;
        int actionId = 0;
    };

    QString version;
    QList<Account> accounts;
    QList<Format> formats;
    QStringList papers;
    QStringList places;
    // Price per print by format name, or by the statistic's format text ("Красные глаза").
    QMap<QString, double> prices;
    QList<Product> fullPrice;
    QString finalMessage;

    // Reads path (":/labserver/demo.json" is the demo); throws std::runtime_error on a bad file.
    static LabConfig load(const QString& path);

    // Whether the e-mail (any letter case) and password name an account.
    bool knows(const QString& email, const QString& password) const;
};
