/*
 * Reads the orientation and the embedded thumbnail of a picture through Exiv2, and builds the Exif
 * data for a new JPEG. The entry points set the library up on first use, and its exceptions end
 * here: a failure comes back as 0 or an empty array, the same as a missing tag or thumbnail.
 */
#include "imaging/Exif.h"

#include "common/LibraryFiles.h"
#include "common/RawFileNames.h"
#include "imaging/ImgUtils.h"

#include <QFile>
#include <exiv2/exiv2.hpp>
#include <mutex>

void InitExiv2Once() {
    static std::once_flag once;
    // The XMP parser's setup is not thread-safe, so concurrent first callers wait here until one
    // has finished it.
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); // a broken tag is our reason, not stderr noise
    });
}

namespace {

int orientationOf(const Exiv2::ExifData& exif) {
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0)
        return 0;
    // Only the low byte is kept, so 0x0106 gives 6. The range is not checked: callers may get
    // values outside the standard 1 to 8.
    return int(it->toLong(0) & 0xFF);
}

} // namespace

// Data must start at the TIFF header, past the "Exif" prefix that BuildExifApp1 writes.
int OrientationFromExifBlock(const unsigned char* Data, size_t Size) {
    InitExiv2Once();
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, Data, uint32_t(Size));
        return orientationOf(exif);
    } catch (const std::exception&) {
        return 0;
    }
}

int OrientationFromImage(const unsigned char* Data, size_t Size) {
    InitExiv2Once();
    try {
        auto image = Exiv2::ImageFactory::open(Data, long(Size));
        if (!image.get())
            return 0;
        image->readMetadata();
        return orientationOf(image->exifData());
    } catch (const std::exception&) {
        return 0;
    }
}

int GetImageOrientation(const QByteArray& Encoded) {
    return OrientationFromImage(reinterpret_cast<const unsigned char*>(Encoded.constData()),
                                size_t(Encoded.size()));
}

QByteArray ReadExifThumbnail(const QString& Filename, QSize& PictureSize) {
    InitExiv2Once();
    try {
        // Declared before image and so destroyed after it, because image reads the mapped bytes in
        // place.
        QFile file(Filename);
        const uchar* mapped = LibraryFiles::mapWhereStable(file);
        auto image = mapped ? Exiv2::ImageFactory::open(mapped, long(file.size()))
                            : Exiv2::ImageFactory::open(RawPathOf(Filename).toStdString());
        if (!image.get())
            return {};
        image->readMetadata();
        const Exiv2::ExifThumbC thumb(image->exifData());
        const Exiv2::DataBuf buf = thumb.copy();
        // A thumbnail may also be stored as TIFF; only JPEG is handed on.
        if (buf.size_ <= 0 || std::string(thumb.mimeType()) != "image/jpeg")
            return {};
        // The main picture's size as stored, not turned by its orientation. It is set only on
        // success.
        PictureSize = QSize(image->pixelWidth(), image->pixelHeight());
        return QByteArray(reinterpret_cast<const char*>(buf.pData_), int(buf.size_));
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray BuildExifApp1(const QByteArray& ThumbJpeg, QSize ThumbSize, bool Resolution300) {
    InitExiv2Once();
    try {
        Exiv2::ExifData exif;
        if (Resolution300) {
            exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
            exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
            // In Exif 2 means inches, so the pair above reads as 300 dots per inch.
            exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
        }
        exif["Exif.Image.YCbCrPositioning"] = uint16_t(1);
        if (!ThumbJpeg.isEmpty()) {
            Exiv2::ExifThumb thumb(exif);
            thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(ThumbJpeg.constData()),
                                   long(ThumbJpeg.size()));
            exif["Exif.Thumbnail.ImageWidth"] = uint32_t(ThumbSize.width());
            exif["Exif.Thumbnail.ImageLength"] = uint32_t(ThumbSize.height());
        }
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        // The length is given because the literal holds two zero bytes, at which a plain C string
        // would end. The result is the segment's content only, without the marker and length
        // field.
        QByteArray app1("Exif\0\0", 6);
        app1.append(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
        return app1;
    } catch (const std::exception&) {
        return {};
    }
}
