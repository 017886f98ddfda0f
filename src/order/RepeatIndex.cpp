#include "RepeatIndex.h"

#include "DPOFU.h"
#include "OrderLock.h"
#include "common/DurableFile.h"
#include "common/RawFileNames.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QImage>
#include <chrono>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDateTime>
#include <QFileInfo>
#endif

namespace {

constexpr quint32 IndexMagic = 0x50524958; // "PRIX"
constexpr quint32 IndexVersion = 1;
constexpr qint64 MaxIndexBytes = 64 << 20;
constexpr qint64 DigestBytes = 16;
// A file changed again within one tick of its clock (up to 2 s on the coarsest file systems)
// may keep its times and size: a file younger than this is read, not indexed, until it has aged.
constexpr qint64 SettleNs = 2'000'000'000;

// What follows a thumbnail's name in its record's and side file's names.
const QByteArray RecordSuffix = QByteArrayLiteral(".dpof");
const QByteArray SideSuffix = QByteArrayLiteral(".fingerprint");

// What tells one version of a file from another without reading it.
struct FileStamp {
    qint64 size = -1; // -1: no such file
    qint64 mtime = 0; // nanoseconds since the epoch
    qint64 ctime = 0;
    quint64 inode = 0;

    bool known() const { return size >= 0; }
    bool operator==(const FileStamp&) const = default;
};

QDataStream& operator<<(QDataStream& out, const FileStamp& s) {
    return out << s.size << s.mtime << s.ctime << s.inode;
}

QDataStream& operator>>(QDataStream& in, FileStamp& s) {
    return in >> s.size >> s.mtime >> s.ctime >> s.inode;
}

// One entry as indexed: the stamps of its record and side file when they were read.
struct IndexEntry {
    FileStamp record;
    FileStamp side;
    TRepeatCandidate candidate;
    bool used = false; // taken by this look (not written)
};

// By the thumbnail's file name in the system's encoding.
using Index = QHash<QByteArray, IndexEntry>;

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The folder of the entries, where the stamps of their files are looked up.
class EntryFolder {
public:
    explicit EntryFolder(const QString& path) : m_path(path) {
#ifdef Q_OS_UNIX
        m_fd = ::open(RawPathOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    }
    ~EntryFolder() {
#ifdef Q_OS_UNIX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    EntryFolder(const EntryFolder&) = delete;
    EntryFolder& operator=(const EntryFolder&) = delete;

    // The stamp of the file name (in the system's encoding) in this folder; unknown when there
    // is none.
    FileStamp stamp(const QByteArray& name) const {
#ifdef Q_OS_UNIX
        struct stat st {};
        if (m_fd < 0 || ::fstatat(m_fd, name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
            return {};
        const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
        return {qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim), quint64(st.st_ino)};
#else
        const QFileInfo info(m_path + PathOfRaw(name));
        if (!info.isFile())
            return {};
        const auto ns = [](const QDateTime& t) { return t.toMSecsSinceEpoch() * 1'000'000; };
        return {info.size(), ns(info.lastModified()), ns(info.metadataChangeTime()), 0};
#endif
    }

private:
    QString m_path;
#ifdef Q_OS_UNIX
    int m_fd = -1;
#endif
};

QByteArray encodeIndex(const Index& index) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // Formats and papers are few: each is written once, and entries name them by number.
    QStringList words;
    QHash<QString, quint32> numbers;
    const auto number = [&](const QString& word) {
        const auto it = numbers.constFind(word);
        if (it != numbers.cend())
            return *it;
        words << word;
        return numbers[word] = quint32(words.size() - 1);
    };
    QByteArray entries;
    QDataStream entryOut(&entries, QIODevice::WriteOnly);
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        const TRepeatCandidate& c = it->candidate;
        entryOut << it.key() << it->record << it->side << number(c.format) << number(c.paper) << c.print.hash
                 << qint32(c.print.colour) << qint32(c.print.contrast) << c.print.photo;
    }
    out << IndexMagic << IndexVersion << words << quint32(index.size());
    out.writeRawData(entries.constData(), int(entries.size()));
    return payload + QCryptographicHash::hash(payload, QCryptographicHash::Md5);
}

// The index in bytes; empty, and damaged set, when they are not a whole index of this version.
Index decodeIndex(const QByteArray& bytes, bool& damaged) {
    damaged = true;
    if (bytes.size() <= DigestBytes)
        return {};
    const QByteArray payload = bytes.first(bytes.size() - DigestBytes);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Md5) != bytes.last(DigestBytes))
        return {};
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    if (magic != IndexMagic || version != IndexVersion)
        return {};
    QStringList words;
    quint32 count = 0;
    in >> words >> count;
    if (in.status() != QDataStream::Ok || count > quint32(payload.size()))
        return {};
    Index index;
    index.reserve(count);
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QByteArray name;
        IndexEntry entry;
        TFingerprint& print = entry.candidate.print;
        quint32 format = 0;
        quint32 paper = 0;
        qint32 colour = 0;
        qint32 contrast = 0;
        in >> name >> entry.record >> entry.side >> format >> paper >> print.hash >> colour >> contrast >>
            print.photo;
        if (format >= quint32(words.size()) || paper >= quint32(words.size()))
            return {};
        entry.candidate.format = words.at(format);
        entry.candidate.paper = words.at(paper);
        print.colour = colour;
        print.contrast = contrast;
        print.valid = true;
        index.insert(name, entry);
    }
    if (in.status() != QDataStream::Ok || !in.atEnd() || index.size() != qsizetype(count))
        return {};
    damaged = false;
    return index;
}

// The index at path; empty when there is none, and then damaged tells whether a file was there.
Index readIndex(const QString& path, bool& damaged) {
    damaged = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        damaged = file.exists();
        return {};
    }
    if (file.size() > MaxIndexBytes) {
        damaged = true;
        return {};
    }
    return decodeIndex(file.readAll(), damaged);
}

// Whole or not at all: a kill or a full disk leaves the previous index (or none), never a part.
void writeIndex(const QString& path, const Index& index) {
    const QByteArray bytes = encodeIndex(index);
    DurableFile file(RawPathOf(path));
    if (file.open() && file.device().write(bytes) == bytes.size())
        file.commit(bytes.size());
}

// An entry fingerprinted from its thumbnail for want of a side file.
struct Unsided {
    QString thumbnail;
    QByteArray name;
    FileStamp picture; // the thumbnail's stamp before it was read
    TFingerprint print;
};

// Keeps the fingerprints made from thumbnails in side files, so the next look reads them. Only
// while the order lock is free at once: no other program then deletes an entry, or makes another
// of the same name, between the thumbnail's reading and its side file's writing (which would
// leave a side file without an entry, or beside another picture). When the order is held, this
// process's own caller included, a later look writes them.
void keepSideFiles(const EntryFolder& folder, const QList<Unsided>& unsided, qint64 settledBefore) {
    try {
        const OrderLock lock(QString(), 0);
        for (const Unsided& u : unsided)
            if (u.picture.ctime <= settledBefore && folder.stamp(u.name) == u.picture &&
                !folder.stamp(u.name + SideSuffix).known())
                WriteEntryFingerprint(u.thumbnail, u.print);
    } catch (const PravixError&) {
    }
}

} // namespace

QString RepeatIndexPath(const QString& folder) {
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path + QStringLiteral(".repeats");
}

QList<TRepeatCandidate> OrderRepeatCandidates(const QStringList& thumbnails) {
    QList<TRepeatCandidate> candidates;
    if (thumbnails.isEmpty())
        return candidates;
    candidates.reserve(thumbnails.size());
    const QString folderPath = thumbnails.first().left(thumbnails.first().lastIndexOf(QLatin1Char('/')) + 1);
    const EntryFolder folder(folderPath);
    const QString indexPath = RepeatIndexPath(folderPath);
    bool damaged = false;
    Index indexed = readIndex(indexPath, damaged);
    qsizetype used = 0;
    bool grown = false;
    QList<Unsided> unsided;
    const qint64 settledBefore = nowNs() - SettleNs;
    for (const QString& thumbnail : thumbnails) {
        const bool inFolder = thumbnail.startsWith(folderPath) &&
                              thumbnail.lastIndexOf(QLatin1Char('/')) == folderPath.size() - 1;
        const QByteArray name = inFolder ? RawPathOf(thumbnail.mid(folderPath.size())) : QByteArray();
        const FileStamp record = inFolder ? folder.stamp(name + RecordSuffix) : FileStamp();
        const FileStamp side = inFolder ? folder.stamp(name + SideSuffix) : FileStamp();
        if (record.known() && side.known()) {
            const auto it = indexed.find(name);
            if (it != indexed.end() && it->record == record && it->side == side && !it->used) {
                candidates.append(it->candidate);
                it->used = true;
                ++used;
                continue;
            }
        }
        TRepeatCandidate c;
        try {
            const TDPOF dpof = TDPOF::LoadFromFile(thumbnail + QStringLiteral(".dpof"));
            c.format = dpof.PaperFormat();
            c.paper = dpof.PaperTexture();
        } catch (...) {
            // An unreadable record is reported where the order is listed; it cannot be compared.
            candidates.append(c);
            continue;
        }
        c.print = ReadEntryFingerprint(thumbnail);
        if (c.print.valid) {
            // Indexed only when both files held still while they were read and are old enough
            // that any later change shows in their stamps.
            if (record.known() && side.known() && record.ctime <= settledBefore &&
                side.ctime <= settledBefore && folder.stamp(name + RecordSuffix) == record &&
                folder.stamp(name + SideSuffix) == side) {
                indexed.insert(name, {record, side, c, true});
                ++used;
                grown = true;
            }
        } else {
            const FileStamp picture = inFolder ? folder.stamp(name) : FileStamp();
            c.print = PictureFingerprint(QImage(thumbnail, "JPEG"));
            if (c.print.valid && picture.known())
                unsided.append({thumbnail, name, picture, c.print});
        }
        candidates.append(c);
    }
    // Entries gone from the order, or changed since, leave the index.
    if (grown || damaged || used != indexed.size()) {
        indexed.removeIf([](const auto& it) { return !it.value().used; });
        writeIndex(indexPath, indexed);
    }
    if (!unsided.isEmpty())
        keepSideFiles(folder, unsided, settledBefore);
    return candidates;
}
