#pragma once

// Helpers of the upload and bill tests: an order folder made of real files, snapshots of it,
// and the fields of a request as the lab server received them.

#include "LabServer.h"

#include "common/AnsiText.h"
#include "net/keylist.h"
#include "order/DPOFU.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QPair>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace fixtures {

// One order entry: base.pic of size bytes (seeded noise), base.jm and base.jm.dpof.
inline QByteArray addEntry(const QString& folder, const QString& base, const TDPOF& record, int size) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(qHash(base));
    for (char& c : data)
        c = char(random.bounded(256));
    QDir().mkpath(folder);
    QFile pic(folder + "/" + base + ".pic");
    if (!pic.open(QIODevice::WriteOnly) || pic.write(data) != size)
        qFatal("cannot write %s", qPrintable(pic.fileName()));
    QFile jm(folder + "/" + base + ".jm");
    if (!jm.open(QIODevice::WriteOnly) || jm.write("thumbnail of " + base.toUtf8()) <= 0)
        qFatal("cannot write %s", qPrintable(jm.fileName()));
    record.SaveToFile(folder + "/" + base + ".jm.dpof");
    return data;
}

inline TDPOF record(const QString& crop, const QString& format, const QString& paper, int qty,
                    bool redEye = false) {
    TDPOF r;
    r.setCrop(crop);
    r.setPaperFormat(format);
    r.setPaperTexture(paper);
    r.setQty(qty);
    r.setRedEye(redEye);
    return r;
}

// Every file under folder with its bytes, by relative path.
inline QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

// One part of a multipart body: its name, file name (for the file) and value.
struct Part {
    QString name;
    QString filename;
    QByteArray value;
};

// The parts of a request body built with the fixed delimiter, in wire order.
inline QList<Part> parts(const QByteArray& body) {
    QList<Part> result;
    static const QRegularExpression nameRe(QStringLiteral("name=\"([^\"]*)\"(; filename=\"([^\"]*)\")?"));
    qsizetype pos = body.indexOf(Boundry);
    while (pos >= 0) {
        const qsizetype start = pos + Boundry.size();
        const qsizetype next = body.indexOf(Boundry, start);
        QByteArray chunk = body.mid(start, next < 0 ? -1 : next - start);
        pos = next;
        if (chunk.startsWith("--"))
            chunk.remove(0, 2);
        if (chunk.startsWith("\r\n"))
            chunk.remove(0, 2);
        const qsizetype headEnd = chunk.indexOf("\r\n\r\n");
        if (headEnd < 0)
            continue;
        const auto match = nameRe.match(QString::fromLatin1(chunk.left(headEnd)));
        QByteArray value = chunk.mid(headEnd + 4);
        if (value.endsWith("\r\n"))
            value.chop(2);
        result.append({match.captured(1), AnsiText::fromAnsi(match.captured(3).toLatin1()), value});
    }
    return result;
}

inline QStringList names(const QList<Part>& list) {
    QStringList result;
    for (const Part& p : list)
        result.append(p.name);
    return result;
}

inline QString field(const QList<Part>& list, const QString& name) {
    for (const Part& p : list)
        if (p.name == name)
            return AnsiText::fromAnsi(p.value);
    return QStringLiteral("<missing>");
}

// The requests of one script, oldest first.
inline QList<LabServer::Request> requestsTo(const LabServer& lab, const QByteArray& script) {
    QList<LabServer::Request> result;
    for (const LabServer::Request& r : lab.requests())
        if (r.path() == "/highvolume/" + script)
            result.append(r);
    return result;
}

// Complete contact data of the lab's demo account.
inline std::array<QString, 6> demoUser() {
    return {QStringLiteral("ООО Фото"), QStringLiteral("ул. Мира, 5"), QStringLiteral("555-12-12"),
            QStringLiteral("Иванов"),   LabServer::DemoEmail,          LabServer::DemoPassword};
}

} // namespace fixtures
