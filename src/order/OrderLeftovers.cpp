#include "OrderLeftovers.h"

#include "order/EntryStaging.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const QString PrintSuffix = QStringLiteral(".pic");
// A thumbnail still being written: PreparePhoto gives it its listed name last.
const QString PendingSuffix = QStringLiteral(".part");

// The name of the entry a file of the order's own kinds would belong to (a listed name, or the
// base of a print file); empty for a file of any other kind.
QString ownerOf(const QString& name) {
    if (name.endsWith(PrintSuffix) && name.size() > PrintSuffix.size())
        return name.chopped(PrintSuffix.size());
    if (name.endsWith(PendingSuffix) && IsListedName(name.chopped(PendingSuffix.size())))
        return name.chopped(PendingSuffix.size());
    for (const QString& side : EntrySideSuffixes())
        if (name.endsWith(side) && IsListedName(name.chopped(side.size())))
            return name.chopped(side.size());
    return {};
}

// The owner of a copy a kill left half-written in place of one of the order's files: QSaveFile
// writes "<name>.XXXXXX" beside its target where it cannot write without a name.
QString ownerOfCopy(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.size() - dot - 1 != 6)
        return {};
    const QString target = name.left(dot);
    return IsListedName(target) ? target : ownerOf(target);
}

QString baseOf(const QString& listedName) {
    return QFileInfo(listedName).completeBaseName();
}

} // namespace

void RemoveOrderLeftovers(const QString& orderFolder, const QString& dataFolder) {
    const QDir dir(orderFolder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    QSet<QString> owned;
    for (const QString& name : names)
        if (IsListedName(name))
            for (const QString& file : EntryFiles(dir.filePath(name)))
                owned.insert(QFileInfo(file).fileName());
    const QSet<QString> claimed = TEntryStaging::ClaimedBases(dataFolder);
    for (const QString& name : names) {
        if (owned.contains(name) || IsListedName(name))
            continue;
        QString owner = ownerOf(name);
        if (owner.isEmpty())
            owner = ownerOfCopy(name);
        if (owner.isEmpty())
            continue;
        // A print file's owner is a base name already; a side file's is a listed name.
        const QString base = IsListedName(owner) ? baseOf(owner) : owner;
        if (claimed.contains(base))
            continue;
        QFile::remove(dir.filePath(name));
    }
}
