#include "LibraryFiles.h"
#include "WinCalls.h"

namespace LibraryFiles {

TIFF* openTiff(const QString& path, const char* mode, TIFFOpenOptions* options) {
    return TIFFOpenWExt(WinCalls::wide(path).c_str(), mode, options);
}

const uchar* mapWhereStable(QFile& file) {
    if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
        return nullptr;
    return file.size() > 0 ? file.map(0, file.size()) : nullptr;
}

} // namespace LibraryFiles
