#pragma once

#include <QFile>
#include <QString>
#include <tiffio.h>

// How the C libraries get at a photo named by a QString path. A library that opens files by a
// narrow name reaches on Windows only what the ANSI code page can spell ("Café 日本.jpg" is not
// among them), so the Windows side hands over the wide name or the bytes instead.
namespace LibraryFiles {

// libtiff's TIFFOpenExt of path: its narrow call on Linux, its wide one (TIFFOpenWExt) on Windows.
TIFF* openTiff(const QString& path, const char* mode, TIFFOpenOptions* options);

// The whole of file, opened here, mapped into memory where the system keeps a mapped file from
// shrinking under the reader (Windows); null elsewhere and on failure, where the caller opens
// the file by its name (RawPathOf): a mapped file cut short on Linux ends the process.
const uchar* mapWhereStable(QFile& file);

} // namespace LibraryFiles
