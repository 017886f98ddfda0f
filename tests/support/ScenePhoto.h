#pragma once

#include <QImage>
#include <QSize>

// A photo with what real ones have: a coloured gradient sky and ground, a dozen shapes of many
// sizes and colours, and sensor noise. Another seed is another shot of the same kind of scene.
QImage ScenePhoto(quint32 seed, QSize size = QSize(1500, 1000));
