#include "EntrySource.h"

#include "DPOFU.h"
#include "LowResolutionMark.h"
#include "imaging/ImgUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

// "WxH" as the side files write sizes; invalid for anything else.
QSize parseSize(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'));
    bool okW = false;
    bool okH = false;
    const QSize size = parts.size() == 2 ? QSize(parts.at(0).toInt(&okW), parts.at(1).toInt(&okH)) : QSize();
    return okW && okH && !size.isEmpty() ? size : QSize();
}

// The value of key in a side file of "key=value" lines; empty when absent.
QString sideValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The notes are a few dozen bytes; anything much larger is not ours.
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
    const QString prefix = key + QLatin1Char('=');
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}

QString sizeText(QSize size) {
    return QStringLiteral("%1 х %2").arg(size.width()).arg(size.height());
}

} // namespace

QSize SourceDimension(const QString& source) {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    try {
        const QSize size = ImageReadDimension(file);
        return size.isEmpty() ? QSize() : size;
    } catch (...) {
        // An unreadable header only means the size is not known.
        return {};
    }
}

QString EntrySourcePath(const QString& thumbnailPath) {
    return thumbnailPath + QStringLiteral(".source");
}

void WriteEntrySource(const QString& thumbnailPath, const QString& source, QSize photo,
                      const QString& batch) {
    QSaveFile note(EntrySourcePath(thumbnailPath));
    if (!note.open(QIODevice::WriteOnly))
        return;
    // A line break in a file name would end the value early: the name is kept on one line.
    QString name = QFileInfo(source).fileName();
    name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QString text = QStringLiteral("name=") + name + QLatin1Char('\n');
    if (photo.isValid() && !photo.isEmpty())
        text += QStringLiteral("photo=%1x%2\n").arg(photo.width()).arg(photo.height());
    if (!batch.isEmpty())
        text += QStringLiteral("batch=") + batch + QLatin1Char('\n');
    note.write(text.toUtf8());
    note.commit();
}

TEntrySource ReadEntrySource(const QString& thumbnailPath) {
    const QString path = EntrySourcePath(thumbnailPath);
    return {sideValue(path, QStringLiteral("name")), parseSize(sideValue(path, QStringLiteral("photo"))),
            sideValue(path, QStringLiteral("batch"))};
}

QString EntryDescription(const QString& thumbnailPath) {
    const TEntrySource source = ReadEntrySource(thumbnailPath);
    const QString markPath = LowResolutionMarkPath(thumbnailPath);
    const bool low = QFileInfo::exists(markPath);
    // The mark notes the photo's size too, for entries made before the source note.
    const QSize photo =
        source.photo.isValid() ? source.photo : parseSize(sideValue(markPath, QStringLiteral("photo")));

    QStringList lines;
    lines << QStringLiteral("Снимок: ") +
                 (source.name.isEmpty() ? LowResolutionEntryName(thumbnailPath) : source.name);
    if (photo.isValid())
        lines << QStringLiteral("Размер снимка: ") + sizeText(photo);
    const QString recordPath = thumbnailPath + QStringLiteral(".dpof");
    if (QFileInfo::exists(recordPath)) {
        try {
            const TDPOF record = TDPOF::LoadFromFile(recordPath);
            lines << QStringLiteral("Отпечаток: %1, %2, %3 шт.")
                         .arg(record.PaperFormat(), record.PaperTexture())
                         .arg(record.Qty());
        } catch (...) {
            // A record being written is read at the next rest of the pointer.
        }
    }
    if (low)
        lines << QStringLiteral("Красный угол: ") + LowResolutionWarning.left(1).toLower() +
                     LowResolutionWarning.mid(1);
    return lines.join(QLatin1Char('\n'));
}
