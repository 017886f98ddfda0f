#pragma once

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <functional>

// One window per user and data folder. The first start answers on a local socket whose name is
// made from both; a later start hands its photos and arguments (the accounting order number) to
// it and ends, so two windows never work on one order.
class TSingleInstance : public QObject {
public:
    // How a start went.
    enum class Start {
        First,        // no window was running: this one answers later starts now
        HandedOver,   // a running window took the photos and arguments: this start ends
        NotAnswering, // a window is running but did not take them
    };
    // What a later start handed over.
    using Receiver = std::function<void(const QStringList& photos, const QStringList& arguments)>;

    // dataFolder empty: GetLocalAppData().
    explicit TSingleInstance(const QString& dataFolder = QString(), QObject* parent = nullptr);

    // Hands photos and arguments to a running window, or becomes the one that answers. A start
    // whose socket cannot be set up still runs as First (the order lock keeps the order whole).
    Start StartOrHandOver(const QStringList& photos, const QStringList& arguments);

    // Later starts are passed to receiver from now on, those that came before it at once.
    void SetReceiver(Receiver receiver);

    // The local socket of the user and the data folder (a full path where the platform allows).
    static QString ServerName(const QString& dataFolder);

private:
    bool handOver(const QStringList& photos, const QStringList& arguments, bool& connected);
    void readFrom(class QLocalSocket* socket);

    QString m_dataFolder;
    QLocalServer m_server;
    Receiver m_receiver;
    QList<QPair<QStringList, QStringList>> m_waiting;
};
