#include "DurableFile.h"
#include "DurableFilePaths.h"

#include <QFile>

using namespace DurablePaths;

// Elsewhere the file is written under a temporary name and renamed; the folder is not synced.
bool SyncFolder(const QByteArray&, QString*) {
    return true;
}

void DurableFile::discard() {
    m_device.reset();
    if (!m_temp.isEmpty())
        QFile::remove(shown(m_temp));
    m_temp.clear();
}

bool DurableFile::open() {
    m_temp = tempNameFor(m_target);
    auto file = std::make_unique<QFile>(shown(m_temp));
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("Не удалось создать файл"), file->errorString());
    m_device = std::move(file);
    return true;
}

bool DurableFile::commit(qint64 expectedSize) {
    const QString what = QStringLiteral("Не удалось записать файл");
    auto& file = static_cast<QFile&>(*m_device);
    if (file.error() != QFileDevice::NoError || !file.flush())
        return fail(what, file.errorString());
    if (file.size() != expectedSize)
        return fail(what, QStringLiteral("записано %1 байт из %2").arg(file.size()).arg(expectedSize));
    file.close();
    QFile::remove(shown(m_target));
    if (!QFile::rename(shown(m_temp), shown(m_target)))
        return fail(what, QStringLiteral("не удалось переименовать"));
    m_temp.clear();
    m_committed = true;
    return true;
}

bool DurableCopy(const QByteArray& source, const QByteArray& target, QString& error) {
    QFile in(shown(source));
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Не удалось открыть файл %1: %2").arg(shown(source), in.errorString());
        return false;
    }
    DurableFile out(target);
    if (!out.open()) {
        error = out.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.device().write(chunk) != chunk.size()) {
            error = QStringLiteral("Не удалось скопировать файл %1").arg(shown(source));
            return false;
        }
    }
    if (!out.commit(in.size())) {
        error = out.errorString();
        return false;
    }
    return true;
}
