#pragma once

#include "common/Errors.h"

#include <QByteArray>
#include <QString>

// The error of a print record that cannot be read (wrong signature, class or property,
// or a stream that ends or lies about a length).
class EReadError : public PravixError {
public:
    using PravixError::PravixError;
};

// The print record of one photo: how it is to be printed. Stored beside the thumbnail as
// "<base>.jm.dpof" in the component stream format that the lab's tools read.
class TDPOF {
public:
    TDPOF() = default;

    int Qty() const { return FQty; }
    void setQty(int v) { FQty = v; }
    QString PaperFormat() const { return FFormat; }
    void setPaperFormat(const QString& v) { FFormat = v; }
    QString PaperTexture() const { return FPaper; }
    void setPaperTexture(const QString& v) { FPaper = v; }
    QString Crop() const { return FCrop; }
    void setCrop(const QString& v) { FCrop = v; }
    QString SrcFile() const { return FSrcFile; }
    void setSrcFile(const QString& v) { FSrcFile = v; }
    bool RedEye() const { return FRedEye; }
    void setRedEye(bool v) { FRedEye = v; }
    bool Inscription() const { return FInscription; }
    void setInscription(bool v) { FInscription = v; }
    QString ImageType() const { return FImageType; }
    void setImageType(const QString& v) { FImageType = v; }
    QString MiniFile() const { return FMiniFile; }
    void setMiniFile(const QString& v) { FMiniFile = v; }

    // "Как есть; Глянец; 10x15; 1 шт." with " + КрГ" and " + Надпись" when ordered.
    QString GetComment() const;
    // "Как есть/Глянец/10x15--1", prefixed by "RED_EYE/" when red-eye correction is ordered.
    QString GetPath() const;
    // GetPath with backslashes, as the lab's Windows tools name the folders.
    QString GetWinPath() const;

    // Copies every stored field (not MiniFile) into Dst.
    void AssignTo(TDPOF& Dst) const;

    // The record in the component stream format.
    QByteArray SaveToBytes() const;
    // Reads a record; throws EReadError for anything that is not a well-formed TDPOF stream.
    static TDPOF LoadFromBytes(const QByteArray& data);

    // Writes the record to a temporary file and renames it into place; throws PravixError.
    void SaveToFile(const QString& path) const;
    // Throws EReadError for a broken record and PravixError when the file cannot be read.
    static TDPOF LoadFromFile(const QString& path);

    bool operator==(const TDPOF&) const = default;

private:
    QString FFormat = QStringLiteral("10x15");
    QString FCrop = QStringLiteral("Как есть");
    QString FPaper = QStringLiteral("Глянец");
    int FQty = 1;
    bool FRedEye = false;
    bool FInscription = false;
    QString FSrcFile;
    QString FImageType = QStringLiteral("JPEG");
    QString FMiniFile;
};
