#include "Platform.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

namespace Platform {

QString programName() {
    return QStringLiteral("pravix_opt");
}

QString localAppDataRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString documentsDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(dir);
    return dir;
}

QString systemDir() {
    const QByteArray over = qgetenv("PRAVIX_SYSTEM_DIR");
    return over.isEmpty() ? QStringLiteral("/usr/lib") : QString::fromLocal8Bit(over);
}

QString tempDir() {
    return QDir::tempPath();
}

int cpuCount() {
    return qMax(1, QThread::idealThreadCount());
}

} // namespace Platform
