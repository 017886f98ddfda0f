/*
 * Decides whether a photo has too few pixels for its print and records the verdict as a side file
 * whose mere existence is the mark. The overload taking a source path reads the picture's
 * dimensions and hands them to the one taking two sizes, which alone writes the file. Later
 * queries test only that the file exists and never parse its text. The remaining functions turn
 * marked entries into the names and messages shown to people.
 */
#include "LowResolutionMark.h"

#include "imaging/ImgUtils.h"
#include "imaging/LowResolution.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString sizeText(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

QString LowResolutionMarkPath(const QString& thumbnailPath) {
    return thumbnailPath + QStringLiteral(".lowres");
}

bool MarkIfLowResolution(const QString& thumbnailPath, QSize photo, QSize print) {
    if (!IsLowResolution(photo, print))
        return false;
    // QSaveFile puts the text under the final name only at commit(), so a failed write leaves no
    // half-written mark that would still count as one.
    QSaveFile mark(LowResolutionMarkPath(thumbnailPath));
    if (!mark.open(QIODevice::WriteOnly))
        return false;
    mark.write(QStringLiteral("photo=%1\nprint=%2\n").arg(sizeText(photo), sizeText(print)).toUtf8());
    return mark.commit();
}

bool MarkIfLowResolution(const QString& thumbnailPath, const QString& source, QSize print) {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        return MarkIfLowResolution(thumbnailPath, ImageReadDimension(file), print);
    } catch (...) {
        // An unreadable header only means the photo is not judged.
        return false;
    }
}

bool HasLowResolutionMark(const QString& thumbnailPath) {
    return QFileInfo::exists(LowResolutionMarkPath(thumbnailPath));
}

QStringList LowResolutionEntries(const QStringList& thumbnails) {
    QStringList marked;
    for (const QString& thumbnail : thumbnails)
        if (HasLowResolutionMark(thumbnail))
            marked.append(thumbnail);
    return marked;
}

QString LowResolutionEntryName(const QString& thumbnailPath) {
    QString name = QFileInfo(thumbnailPath).fileName();
    // Drops the three characters of ".jm", so "a.jm" gives "a"; a name without that exact
    // lower-case ending is returned whole.
    if (name.endsWith(QLatin1String(".jm")))
        name.chop(3);
    return name;
}

QString LowResolutionBatchMessage(const QStringList& names) {
    return QStringLiteral("Разрешение этих снимков недостаточно для выбранного размера отпечатка:\n") +
           names.join(QLatin1Char('\n'));
}

QString LowResolutionSendQuestion(const QStringList& names) {
    return QStringLiteral("Разрешение этих снимков недостаточно для их размера отпечатка:\n") +
           names.join(QLatin1Char('\n')) + QStringLiteral("\n\nОтправить заказ как есть?");
}
