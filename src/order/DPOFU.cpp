/*
 * Turns a print record into its display text, its folder path and a component stream, and reads
 * the stream back. SaveToFile and LoadFromFile add only the disk handling around SaveToBytes and
 * LoadFromBytes, which must agree on property names and value types. MiniFile stays in memory and
 * is never written.
 */
#include "DPOFU.h"

#include "common/DurableFile.h"
#include "common/RawFileNames.h"

#include "ComponentStream.h"

#include <QFile>

namespace {

const QByteArray className = QByteArrayLiteral("TDPOF");

// A record is well under a kilobyte; anything far larger is not one, and is not read whole.
constexpr qint64 maxRecordBytes = 1 << 20;

} // namespace

QString TDPOF::GetComment() const {
    QString s = FCrop + QStringLiteral("; ") + FPaper + QStringLiteral("; ") + FFormat +
                QStringLiteral("; ") + QString::number(FQty) + QStringLiteral(" шт.");
    if (FRedEye)
        s += QStringLiteral(" + КрГ");
    if (FInscription)
        s += QStringLiteral(" + Надпись");
    return s;
}

// The inscription flag is not part of the path, so records that differ only in it share a folder.
// Two red-eye copies with the other defaults give "RED_EYE/Как есть/Глянец/10x15--2".
QString TDPOF::GetPath() const {
    return (FRedEye ? QStringLiteral("RED_EYE/") : QString()) + FCrop + QLatin1Char('/') + FPaper +
           QLatin1Char('/') + FFormat + QStringLiteral("--") + QString::number(FQty);
}

QString TDPOF::GetWinPath() const {
    QString s = GetPath();
    s.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return s;
}

void TDPOF::AssignTo(TDPOF& Dst) const {
    // The whole-object assignment overwrites this too, so it is kept aside and put back; a field
    // added to the class is then copied without a change here.
    const QString mini = Dst.FMiniFile;
    Dst = *this;
    Dst.FMiniFile = mini;
}

QByteArray TDPOF::SaveToBytes() const {
    ComponentStream::Writer w(className);
    w.writeInteger("Qty", FQty);
    // Empty strings are left out of the stream, while the quantity and both flags are always
    // written.
    if (!FFormat.isEmpty())
        w.writeString("PaperFormat", FFormat);
    if (!FPaper.isEmpty())
        w.writeString("PaperTexture", FPaper);
    if (!FCrop.isEmpty())
        w.writeString("Crop", FCrop);
    if (!FSrcFile.isEmpty())
        w.writeString("SrcFile", FSrcFile);
    w.writeBoolean("RedEye", FRedEye);
    w.writeBoolean("Inscription", FInscription);
    if (!FImageType.isEmpty())
        w.writeString("ImageType", FImageType);
    return w.finish();
}

TDPOF TDPOF::LoadFromBytes(const QByteArray& data) {
    ComponentStream::Reader r(data);
    const QByteArray cls = r.readHeader();
    if (cls != className)
        throw EReadError(QStringLiteral("Class %1 not found").arg(QString::fromLatin1(cls)));
    // Starts from the defaults, so a property absent from the stream keeps its own: without
    // PaperFormat the record reads as 10x15.
    TDPOF rec;
    // An empty name ends the list. Properties are matched by name, so their order does not matter,
    // but an unknown one rejects the whole record: a property added to SaveToBytes needs a branch
    // here too.
    for (QByteArray prop = r.nextProperty(); !prop.isEmpty(); prop = r.nextProperty()) {
        if (prop == "Qty")
            rec.FQty = r.readInteger(prop);
        else if (prop == "PaperFormat")
            rec.FFormat = r.readString(prop);
        else if (prop == "PaperTexture")
            rec.FPaper = r.readString(prop);
        else if (prop == "Crop")
            rec.FCrop = r.readString(prop);
        else if (prop == "SrcFile")
            rec.FSrcFile = r.readString(prop);
        else if (prop == "RedEye")
            rec.FRedEye = r.readBoolean(prop);
        else if (prop == "Inscription")
            rec.FInscription = r.readBoolean(prop);
        else if (prop == "ImageType")
            rec.FImageType = r.readString(prop);
        else
            throw EReadError(QStringLiteral("Error reading TDPOF.%1: Property %1 does not exist")
                                 .arg(QString::fromLatin1(prop)));
    }
    r.readEnd();
    return rec;
}

void TDPOF::SaveToFile(const QString& path) const {
    QString error;
    // DurableWrite reports failure through its result and the error text, which becomes the
    // exception's message.
    if (!DurableWrite(RawPathOf(path), SaveToBytes(), error))
        throw PravixError(error);
}

TDPOF TDPOF::LoadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PravixError(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, file.errorString()));
    // Tested before anything is read: a file of exactly 1048576 bytes still passes, one byte more
    // counts as a broken record, not as an unreadable file.
    if (file.size() > maxRecordBytes)
        throw EReadError(QStringLiteral("Stream read error"));
    return LoadFromBytes(file.readAll());
}
