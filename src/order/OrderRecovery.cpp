#include "OrderRecovery.h"

#include "order/ConfirmedSend.h"
#include "order/OrderLeftovers.h"

#include <QDir>
#include <QMutex>
#include <QSet>

void RecoverOrder(const QString& dataFolder) {
    // Every time: a send killed while this program ran (another pravix-cli beside the window)
    // leaves its note for the next holder of the lock, whoever it is.
    FinishConfirmedSend(dataFolder);
    static QMutex mutex;
    static QSet<QString> swept;
    const QString folder = QDir::cleanPath(dataFolder);
    {
        const QMutexLocker lock(&mutex);
        if (swept.contains(folder))
            return;
        swept.insert(folder);
    }
    RemoveOrderLeftovers(QDir(folder).filePath(QStringLiteral("order")), folder);
}
