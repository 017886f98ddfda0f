#include "WatchJournal.h"

#include "common/DurableFile.h"
#include "common/Globals.h"
#include "common/RawFileNames.h"

#include <QDir>
#include <QFile>

namespace {

// One line a photo: size, time and the path's bytes percent-encoded, so no name can break a line.
QByteArray lineOf(const WatchedFile& file) {
    return QByteArray::number(file.size) + '\t' + QByteArray::number(file.mtime) + '\t' +
           RawPathOf(file.path).toPercentEncoding() + '\n';
}

} // namespace

QString WatchedFile::key() const {
    return QString::fromLatin1(lineOf(*this));
}

WatchedFile WatchedFile::fromKey(const QString& key) {
    const QList<QByteArray> fields =
        key.toLatin1().chopped(key.endsWith(QLatin1Char('\n')) ? 1 : 0).split('\t');
    bool sized = false, timed = false;
    WatchedFile file;
    if (fields.size() == 3) {
        file.size = fields[0].toLongLong(&sized);
        file.mtime = fields[1].toLongLong(&timed);
        if (sized && timed)
            file.path = PathOfRaw(QByteArray::fromPercentEncoding(fields[2]));
    }
    return file;
}

WatchJournal::WatchJournal(const QString& dataFolder)
    : m_path(FileName(dataFolder.isEmpty() ? GetLocalAppData() : dataFolder)) {
    refresh();
}

void WatchJournal::refresh() {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_read))
        return;
    const QByteArray content = file.readAll();
    // A line cut short by a kill has no newline: that photo counts as not taken.
    qsizetype start = 0;
    for (qsizetype end = content.indexOf('\n'); end >= 0; end = content.indexOf('\n', start)) {
        m_taken.insert(QString::fromLatin1(content.mid(start, end + 1 - start)));
        start = end + 1;
    }
    m_read += start;
    m_cutShort = start < content.size();
}

bool WatchJournal::contains(const WatchedFile& file) const {
    return m_taken.contains(file.key());
}

bool WatchJournal::record(const WatchedFile& file) {
    m_taken.insert(file.key());
    QFile journal(m_path);
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // The next line must not be glued to one a kill cut short.
    const QByteArray line = (m_cutShort ? QByteArray("\n") : QByteArray()) + lineOf(file);
    if (journal.write(line) != line.size())
        return false;
    m_cutShort = false;
    m_read = journal.size();
    m_unsynced = true;
    return true;
}

bool WatchJournal::sync() {
    if (!m_unsynced)
        return true;
    // Forcing the file forces the folder's renames made before it too.
    QFile journal(m_path);
    if (!journal.open(QIODevice::ReadOnly) || !SyncFileContent(journal.handle()))
        return false;
    m_unsynced = false;
    return true;
}

QString WatchJournal::FileName(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("watch.journal"));
}
