#pragma once

#include "imaging/ImgUtils.h"

#include <QIcon>

// Pictures of files that are not photos: the icon the desktop's icon theme gives their type.

// The icon for the type of the file at AExtension (a real path: the type is read from its name
// and content), falling back to the theme's generic text or binary icon; a null icon when the
// theme has none of them.
QIcon GetGenericFileIcon(const QString& AExtension);

// A ThumbWidth x ThumbWidth opaque bitmap (ThumbHeight is not used) showing that icon: drawn at
// its own size on white, then enlarged with the cubic kernel. Plain white when there is no icon.
TBitmap32 GetGenericFileImage(const QString& AExtension, int ThumbWidth, int ThumbHeight);
