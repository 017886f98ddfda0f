/*
 * Finds entries of an order that show the same picture in the same format and on the same paper,
 * and words the warnings about them. Fingerprints are kept in small text side files, and an entry
 * without a usable one can be fingerprinted from its thumbnail. OrderRepeats takes candidates from
 * the index, FindRepeats pairs them by position, and the positions are turned back into thumbnail
 * paths. Those pairs then feed the batch filter and the message texts.
 */
#include "Repeats.h"

#include "DPOFU.h"
#include "LowResolutionMark.h"
#include "RepeatIndex.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QSaveFile>
#include <QSet>
#include <unordered_map>
#include <vector>

namespace {

// The fields of a side file of "key=value" lines.
QHash<QString, QString> sideFields(const QString& path) {
    QHash<QString, QString> fields;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    // The file is a few dozen bytes; anything much larger is not ours.
    const QStringList lines = QString::fromLatin1(file.read(4096)).split(QLatin1Char('\n'));
    // A line without '=' or with nothing before it is skipped, and of two lines with one key the
    // last wins.
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            fields.insert(line.left(eq), line.mid(eq + 1));
    }
    return fields;
}

// A missing field reads as an empty string, which fails the number conversion and so leaves the
// print invalid. The photo size is optional: without it the print can still be valid.
TFingerprint readFingerprint(const QString& path) {
    const QHash<QString, QString> fields = sideFields(path);
    TFingerprint print;
    bool hashOk = false;
    bool colourOk = false;
    print.hash = fields.value(QStringLiteral("dhash")).toULongLong(&hashOk, 16);
    print.colour = fields.value(QStringLiteral("colour")).toInt(&colourOk);
    bool contrastOk = false;
    print.contrast = fields.value(QStringLiteral("contrast")).toInt(&contrastOk);
    const QStringList size = fields.value(QStringLiteral("photo")).split(QLatin1Char('x'));
    if (size.size() == 2)
        print.photo = QSize(size.at(0).toInt(), size.at(1).toInt());
    print.valid = hashOk && colourOk && contrastOk && print.colour >= 0 && print.colour <= 255;
    return print;
}

} // namespace

QList<int> FindRepeats(const QList<TRepeatCandidate>& candidates) {
    // Two hashes at most SamePictureHashDistance bits apart agree whole in at least one of that
    // many plus one slices of the hash; so an entry is compared only with those earlier entries
    // of its format and paper that share a slice with it, not with the whole order.
    constexpr int Slices = SamePictureHashDistance + 1;
    // Cuts slice n out of the hash. Each slice ends where the next begins, so together they cover
    // the 64 bits even when these don't divide evenly: with 10 slices, slice 1 would start at
    // 64/10 = 6 and be 6 bits wide, slice 4 at 256/10 = 25 and be 7 wide. The slice number in the
    // upper half keeps equal bits of different slices in different buckets.
    const auto slice = [](quint64 hash, int n) {
        const int from = n * 64 / Slices;
        const int bits = (n + 1) * 64 / Slices - from;
        return (quint64(n) << 32) | ((hash >> from) & ((quint64(1) << bits) - 1));
    };
    QList<int> earlier(candidates.size(), -1);
    QHash<QString, std::unordered_map<quint64, std::vector<int>>> groups;
    for (int i = 0; i < candidates.size(); ++i) {
        const TFingerprint& print = candidates.at(i).print;
        if (!print.valid)
            continue;
        // The line break keeps format and paper apart, so "a" with "bc" doesn't share a group with
        // "ab" and "c".
        auto& buckets = groups[candidates.at(i).format + QLatin1Char('\n') + candidates.at(i).paper];
        for (int n = 0; n < Slices; ++n) {
            std::vector<int>& bucket = buckets[slice(print.hash, n)];
            // A bucket holds its entries in the order's order: its first match is its earliest.
            for (int j : bucket) {
                // Another slice has already given an earlier match, and the rest of this bucket
                // lies even later.
                if (earlier[i] >= 0 && j > earlier[i])
                    break;
                if (SamePicture(candidates.at(j).print, print)) {
                    earlier[i] = j;
                    break;
                }
            }
            // Added only after the search, so an entry doesn't meet itself here. Repeats are added
            // too; of three identical entries the results are still -1, 0, 0, since the first one
            // is met first.
            bucket.push_back(i);
        }
    }
    return earlier;
}

QString EntryFingerprintPath(const QString& thumbnailPath) {
    return thumbnailPath + QStringLiteral(".fingerprint");
}

void WriteEntryFingerprint(const QString& thumbnailPath, const TFingerprint& print) {
    if (!print.valid)
        return;
    // QSaveFile puts the new file in place only on commit, so a failed write leaves the former
    // side file as it was.
    QSaveFile file(EntryFingerprintPath(thumbnailPath));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The hash is written in base 16, padded to 16 digits, and must be read back in the same base:
    // 255 becomes 00000000000000ff.
    QString text = QStringLiteral("dhash=%1\ncolour=%2\ncontrast=%3\n")
                       .arg(print.hash, 16, 16, QLatin1Char('0'))
                       .arg(print.colour)
                       .arg(print.contrast);
    if (print.photo.isValid() && !print.photo.isEmpty())
        text += QStringLiteral("photo=%1x%2\n").arg(print.photo.width()).arg(print.photo.height());
    file.write(text.toLatin1());
    file.commit();
}

TFingerprint ReadEntryFingerprint(const QString& thumbnailPath) {
    return readFingerprint(EntryFingerprintPath(thumbnailPath));
}

TFingerprint EntryFingerprint(const QString& thumbnailPath) {
    const TFingerprint print = ReadEntryFingerprint(thumbnailPath);
    return print.valid ? print : PictureFingerprint(QImage(thumbnailPath, "JPEG"));
}

QList<TRepeat> OrderRepeats(const QStringList& thumbnails) {
    // There is one candidate for each thumbnail, in the same order, so an index in earlier is also
    // an index in thumbnails.
    const QList<int> earlier = FindRepeats(OrderRepeatCandidates(thumbnails));
    QList<TRepeat> repeats;
    for (int i = 0; i < earlier.size(); ++i)
        if (earlier.at(i) >= 0)
            repeats.append({thumbnails.at(i), thumbnails.at(earlier.at(i))});
    return repeats;
}

// Both sides count because an added entry may also be the one repeated. With B in the batch, the
// pairs B-A and C-B stay and D-A goes.
QList<TRepeat> RepeatsOfBatch(const QList<TRepeat>& repeats, const QStringList& batch) {
    const QSet<QString> added(batch.cbegin(), batch.cend());
    QList<TRepeat> touched;
    for (const TRepeat& r : repeats)
        if (added.contains(r.entry) || added.contains(r.earlier))
            touched.append(r);
    return touched;
}

QString RepeatListMark(const QString& earlierName) {
    return QStringLiteral("повтор %1").arg(earlierName);
}

QString RepeatWarning(const QString& photoName, const QString& earlierName) {
    // Both names go into one arg call: in chained calls a "%2" inside the photo's name would be
    // replaced as well.
    return QStringLiteral("%1\tТот же снимок уже есть в заказе в том же формате и на той же бумаге: %2")
        .arg(photoName, earlierName);
}

QString RepeatHint(const QString& earlierName) {
    return QStringLiteral("Повтор: тот же снимок, формат и бумага, что у %1").arg(earlierName);
}

namespace {

QString repeatLines(const QList<TRepeat>& repeats) {
    QStringList lines;
    for (const TRepeat& r : repeats)
        lines << QStringLiteral("%1 — %2").arg(LowResolutionEntryName(r.entry),
                                               LowResolutionEntryName(r.earlier));
    // No line break follows the last line, so the callers add their own before further text.
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString RepeatBatchMessage(const QList<TRepeat>& repeats) {
    return QStringLiteral("Эти снимки уже есть в заказе в том же формате и на той же бумаге "
                          "(повтор — снимок, который уже есть в заказе):\n") +
           repeatLines(repeats);
}

QString SendWarningsQuestion(const QList<TRepeat>& repeats, const QStringList& lowResolution) {
    // Without repeats the question is left whole to the low-resolution wording; below, that list
    // is only an added section.
    if (repeats.isEmpty())
        return LowResolutionSendQuestion(lowResolution);
    QString text = QStringLiteral("Эти снимки заказаны дважды в том же формате и на той же бумаге "
                                  "(повтор — снимок, который уже есть в заказе):\n") +
                   repeatLines(repeats);
    if (!lowResolution.isEmpty())
        text += QStringLiteral("\n\nРазрешение этих снимков недостаточно для их размера отпечатка:\n") +
                lowResolution.join(QLatin1Char('\n'));
    return text + QStringLiteral("\n\nОтправить заказ как есть?");
}
