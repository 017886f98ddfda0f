#pragma once

#include <QImage>
#include <QString>

// A 3:2 PNG in three upright bands: left fully transparent over a hidden red, middle blue at half
// opacity, right opaque green. On paper it must read white, light blue, green.
namespace transparentphoto {

// Writes the PNG (width x 2/3 width) to path; false when it cannot be written.
bool write(const QString& path, int width = 600);

// Empty when picture (a print or thumbnail of the whole photo filling it) shows the three bands
// as printed on white; else what is wrong.
QString checkOnWhite(const QImage& picture);

} // namespace transparentphoto
