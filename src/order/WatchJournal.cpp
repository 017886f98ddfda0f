#include "WatchJournal.h"

#include "common/Globals.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace {

// One line a photo: size, time and the path's bytes percent-encoded, so no name can break a line.
QByteArray lineOf(const WatchedFile& file) {
    return QByteArray::number(file.size) + '\t' + QByteArray::number(file.mtime) + '\t' +
           QFile::encodeName(file.path).toPercentEncoding() + '\n';
}

} // namespace

QString WatchedFile::key() const {
    return QString::fromLatin1(lineOf(*this));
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
    return ::fdatasync(journal.handle()) == 0;
}

QString WatchJournal::FileName(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("watch.journal"));
}
