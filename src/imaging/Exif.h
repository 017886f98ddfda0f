#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstddef>

// EXIF through exiv2: orientation, the embedded thumbnail, and the block we write into JPEGs.
// Every call builds its own exiv2 objects; nothing is shared between threads.

// Prepares exiv2 once per process (XMP parser, quiet log); safe to call from any thread.
void InitExiv2Once();

// Orientation (low byte of tag 0x0112) of a TIFF-structured EXIF block, 0 when absent or broken.
int OrientationFromExifBlock(const unsigned char* Data, size_t Size);

// Orientation of any encoded image exiv2 understands, 0 when absent or unreadable.
int OrientationFromImage(const unsigned char* Data, size_t Size);

// The JPEG bytes of the file's embedded EXIF thumbnail and the main picture's stored size;
// empty when there is none or the file cannot be parsed.
QByteArray ReadExifThumbnail(const QString& Filename, QSize& PictureSize);

// The APP1 payload ("Exif\0\0" + block) with a JPEG thumbnail of ThumbSize and, when
// Resolution300, 300 pixels per inch; empty on failure.
QByteArray BuildExifApp1(const QByteArray& ThumbJpeg, QSize ThumbSize, bool Resolution300);
