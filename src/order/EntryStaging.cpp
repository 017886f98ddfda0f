#include "EntryStaging.h"

#include "common/Errors.h"
#include "common/Globals.h"
#include "common/HeldLockFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <optional>

namespace {

// In a place: the owner's tag, and the base name the entry is being moved in under. The target
// is written before the name is claimed in the order, so a killed program's claim is known.
const QString TagNote = QStringLiteral("tag");
const QString TargetNote = QStringLiteral("target");
const QString LockSuffix = QStringLiteral(".lock");

// A small note; a kill cannot tear a write this short, and a kill is all it must outlive: a
// note cut to nothing reads as no note.
bool writeNote(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QByteArray readNote(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

OrderEntryNames namesOf(const QString& orderFolder, const QString& base) {
    const QString stem = withSlash(orderFolder) + base;
    return {stem + QStringLiteral(".pic"), stem + QStringLiteral(".jm"), stem + QStringLiteral(".jm.dpof")};
}

enum class Outcome { Dropped, Finished, Stuck };

// Ends a place a killed program left: an entry whose name it had claimed in the order is moved in
// the rest of the way; one it had not is dropped with its photo, which was never journalled.
Outcome recoverPlace(const QString& place, const QString& orderFolder, OrderEntryNames& names) {
    const QString target = QString::fromUtf8(readNote(place + TargetNote));
    if (target.isEmpty())
        return Outcome::Dropped;
    const QStringList bases = EntryBases(place);
    const QString ordered = withSlash(orderFolder) + target;
    bool claimed = true; // the print file has left the place: it is in the order
    if (!bases.isEmpty() && QFileInfo::exists(place + bases.first() + QStringLiteral(".pic"))) {
        // Still here: the name is ours only if the empty print file a claim makes is in the order
        // and no listed entry goes with it (a claim that failed leaves another's entry there).
        const QFileInfo pic(ordered + QStringLiteral(".pic"));
        claimed = pic.exists() && pic.size() == 0 && !QFileInfo::exists(ordered + QStringLiteral(".jm"));
    }
    if (!claimed)
        return Outcome::Dropped;
    if (!bases.isEmpty() && !MoveEntryFiles(place, bases.first(), orderFolder, target))
        return Outcome::Stuck;
    names = namesOf(orderFolder, target);
    return Outcome::Finished;
}

} // namespace

TEntryStaging::TEntryStaging(const QString& dataFolder)
    : m_folder(FolderName(dataFolder.isEmpty() ? GetLocalAppData() : dataFolder)) {
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The lock comes before the folder, so no other program ever takes a live session for a
    // killed one.
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(m_folder + name + LockSuffix);
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0) || !QDir().mkpath(m_folder + name))
        throw PravixError(
            QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(m_folder)));
    m_session = m_folder + name + QLatin1Char('/');
}

TEntryStaging::~TEntryStaging() {
    // A session with an entry half moved in is left for the next start to finish.
    if (!m_stuck)
        QDir(m_session).removeRecursively();
    m_lock->unlock();
}

QString TEntryStaging::begin(const QByteArray& tag) {
    const QString place = m_session + QString::number(++m_places) + QLatin1Char('/');
    if (!QDir().mkpath(place) || !writeNote(place + TagNote, tag)) {
        discard(place);
        throw PravixError(QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(place)));
    }
    return place;
}

OrderEntryNames TEntryStaging::commit(const QString& place, const QString& orderFolder,
                                      const QString& source) {
    const QStringList bases = EntryBases(place);
    const QString failed = QStringLiteral("Не удалось перенести снимок в папку заказа %1")
                               .arg(QDir::toNativeSeparators(orderFolder));
    if (bases.size() != 1)
        throw PravixError(failed);
    const OrderEntryNames names = ReserveOrderEntry(orderFolder, source, [&](const QString& pic) {
        if (!writeNote(place + TargetNote, QFileInfo(pic).completeBaseName().toUtf8()))
            throw PravixError(failed);
    });
    if (!MoveEntryFiles(place, bases.first(), orderFolder, QFileInfo(names.pic).completeBaseName())) {
        m_stuck = true;
        throw PravixError(failed);
    }
    return names;
}

void TEntryStaging::discard(const QString& place) {
    QDir(place).removeRecursively();
}

QList<TEntryStaging::Recovered> TEntryStaging::recover(const QString& orderFolder) {
    QList<Recovered> recovered;
    const QString own = QFileInfo(m_session.chopped(1)).fileName();
    QSet<QString> sessions;
    for (const QFileInfo& info :
         QDir(m_folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
        QString name = info.fileName();
        if (info.isFile() && !name.endsWith(LockSuffix))
            continue;
        if (info.isFile())
            name.chop(LockSuffix.size());
        if (name != own)
            sessions.insert(name);
    }
    for (const QString& name : std::as_const(sessions)) {
        QLockFile lock(m_folder + name + LockSuffix);
        lock.setStaleLockTime(0);
        if (!TryLockOrTakeOver(lock, m_folder + name + LockSuffix))
            continue; // its program still runs
        const QString session = m_folder + name + QLatin1Char('/');
        bool stuck = false;
        for (const QString& place : QDir(session).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString path = session + place + QLatin1Char('/');
            OrderEntryNames names;
            switch (recoverPlace(path, orderFolder, names)) {
            case Outcome::Finished:
                recovered.append({readNote(path + TagNote), names});
                discard(path);
                break;
            case Outcome::Dropped:
                discard(path);
                break;
            case Outcome::Stuck:
                stuck = true; // tried again at the next start
                break;
            }
        }
        if (!stuck)
            QDir(session).removeRecursively();
    }
    return recovered;
}

QSet<QString> TEntryStaging::ClaimedBases(const QString& dataFolder) {
    QSet<QString> bases;
    const QString folder = FolderName(dataFolder);
    for (const QString& session : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& place : QDir(folder + session).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString target = QString::fromUtf8(
                readNote(folder + session + QLatin1Char('/') + place + QLatin1Char('/') + TargetNote));
            if (!target.isEmpty())
                bases.insert(target);
        }
    return bases;
}

QString TEntryStaging::FolderName(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("staging")) + QLatin1Char('/');
}
