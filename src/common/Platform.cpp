#include "Platform.h"

#include <QDir>
#include <QThread>

namespace Platform {

QString programName() {
    return QStringLiteral("pravix_opt");
}

QString tempDir() {
    return QDir::tempPath();
}

int cpuCount() {
    return qMax(1, QThread::idealThreadCount());
}

} // namespace Platform
