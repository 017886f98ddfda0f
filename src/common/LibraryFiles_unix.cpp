#include "LibraryFiles.h"
#include "RawFileNames.h"

namespace LibraryFiles {

TIFF* openTiff(const QString& path, const char* mode, TIFFOpenOptions* options) {
    return TIFFOpenExt(RawPathOf(path).constData(), mode, options);
}

const uchar* mapWhereStable(QFile&) {
    return nullptr;
}

} // namespace LibraryFiles
