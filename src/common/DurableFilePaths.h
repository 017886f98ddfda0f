#pragma once

#include "RawFileNames.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

// The names a DurableFile works with, shared by the platforms' sides of it.
namespace DurablePaths {

// A raw path as the messages show it.
inline QString shown(const QByteArray& path) {
    return PathOfRaw(path);
}

// The folder holding path.
inline QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// A hidden name beside target that no other write picks.
inline QByteArray tempNameFor(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + '.' +
           QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
}

} // namespace DurablePaths
