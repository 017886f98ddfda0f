#pragma once

#include <QFile>
#include <QImage>

// The grid's private store of thumbnails: a temporary file holding one uncompressed 32-bit BMP
// image after another, so a listing of any length costs disk space rather than memory. The file
// is created with the cache and deleted with it.
class TThumbnailCache {
public:
    TThumbnailCache();
    ~TThumbnailCache();
    TThumbnailCache(const TThumbnailCache&) = delete;
    TThumbnailCache& operator=(const TThumbnailCache&) = delete;

    // False when no temporary file could be created; every write then fails and reads give nothing.
    bool IsOpen() const { return FStream.isOpen(); }
    // Path of the cache file (empty when it could not be created).
    QString FileName() const { return TmpStream; }

    // Forgets every stored thumbnail (the file is truncated to 0 bytes).
    void Clear();
    // Appends Bmp as a BMP image; its start in the file, or -1 when it could not be written.
    qint64 WriteBitmap(const QImage& Bmp);
    // The image stored at Offset; a null image for a negative offset or anything unreadable.
    QImage GetBitmap(qint64 Offset);

private:
    QString TmpStream;
    QFile FStream;
};
