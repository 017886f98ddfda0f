#include "DurableFile.h"
#include "DurableFilePaths.h"

#include <cstring>

QString SystemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

DurableFile::DurableFile(const QByteArray& target) : m_target(target) {}

DurableFile::~DurableFile() {
    if (!m_committed)
        discard();
}

bool DurableFile::fail(const QString& what, int error) {
    return fail(what, SystemErrorText(error));
}

bool DurableFile::fail(const QString& what, const QString& reason) {
    m_error = QStringLiteral("%1 %2: %3").arg(what, DurablePaths::shown(m_target), reason);
    discard();
    return false;
}
