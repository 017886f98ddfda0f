#pragma once

// Helpers of the special-order tests: files of known bytes and the requests the lab received.

#include "../upload/UploadFixtures.h"

#include "lab/DesignOrder.h"

#include <QFile>
#include <QFileInfo>

namespace fixtures {

// A file of size seeded bytes; returns its bytes.
inline QByteArray writeNoise(const QString& path, int size) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(qHash(QFileInfo(path).fileName()));
    for (char& c : data)
        c = char(random.bounded(256));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != size)
        qFatal("cannot write %s", qPrintable(path));
    return data;
}

// The bytes of the file part of a request ("zipfile"), with its file name.
inline Part filePartOf(const LabServer::Request& request) {
    for (const Part& p : parts(request.body))
        if (p.name == "zipfile")
            return p;
    return {};
}

inline TLabAccess demoAccess(const LabServer& lab) {
    return {lab.server(), demoUser(), {}};
}

} // namespace fixtures
