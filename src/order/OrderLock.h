#pragma once

#include "common/Errors.h"

#include <QLockFile>
#include <QString>

// The order folder is shared by every program of this user and data folder (the window and
// pravix-cli). Whatever changes it (add, delete, clear, quantity, send, save) holds this lock for
// as long as it runs, so two programs never work on one order at once.

// What the user is told when another program holds the order.
inline const QString OrderBusyText =
    QStringLiteral("Заказ сейчас занят другой программой (окно заказа или pravix-cli). "
                   "Ничего не изменено: повторите, когда она закончит работу.");

// How long a second program waits for the order before it gives up, in milliseconds.
constexpr int OrderLockWaitMs = 2000;

// Raised when another program holds the order past the wait.
class EOrderBusy : public PravixError {
public:
    EOrderBusy() : PravixError(OrderBusyText) {}
};

// Holds the order lock for its lifetime.
class OrderLock {
public:
    // Takes the lock of the data folder (GetLocalAppData() when empty), waiting up to waitMs.
    // A lock left by a program that no longer runs is taken over; what such a program left
    // unfinished in the order is then put right (RecoverOrder). Throws EOrderBusy when another
    // program holds it, PravixError when the lock file cannot be made at all.
    explicit OrderLock(const QString& dataFolder = QString(), int waitMs = OrderLockWaitMs);
    ~OrderLock();
    OrderLock(const OrderLock&) = delete;
    OrderLock& operator=(const OrderLock&) = delete;

    // The lock file of a data folder (with its trailing '/').
    static QString FileName(const QString& dataFolder);
    // Whether another program is waiting for the order of dataFolder (GetLocalAppData() when
    // empty). The lock has no queue: a program that takes it again and again in short holds (a
    // watched folder) lets a waiting one in first by holding back while this is true.
    static bool OthersWaiting(const QString& dataFolder = QString());

private:
    bool acquire(int waitMs);

    const QString m_path;
    QLockFile m_lock;
};
