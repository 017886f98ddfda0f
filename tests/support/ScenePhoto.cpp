/*
 * Paints a gradient background, then twelve random shapes, then noise over every pixel. All three
 * random parts draw from one generator, so adding or moving a draw changes everything after it.
 */
#include "ScenePhoto.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

QImage ScenePhoto(quint32 seed, QSize size) {
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(70, 130, 220));
    // The close stops make a sharp horizon: at height 1000, sky turns to ground between rows 550
    // and 560.
    sky.setColorAt(0.55, QColor(200, 220, 240));
    sky.setColorAt(0.56, QColor(60, 120, 40));
    sky.setColorAt(1, QColor(120, 90, 50));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor(random.bounded(256), random.bounded(256), random.bounded(256)));
        // For a width of 1500 this gives 125 to 499, leaving room to place the shape wholly
        // inside.
        const int w = size.width() / 12 + random.bounded(size.width() / 4);
        const int h = size.height() / 12 + random.bounded(size.height() / 4);
        const QRect r(random.bounded(size.width() - w), random.bounded(size.height() - h), w, h);
        if (i % 2)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    p.end();
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // One offset from -12 to 12 serves all three channels, shifting brightness; qBound
            // keeps 250 + 12 at 255.
            const int n = random.bounded(-12, 13);
            row[x] = qRgb(qBound(0, qRed(row[x]) + n, 255), qBound(0, qGreen(row[x]) + n, 255),
                          qBound(0, qBlue(row[x]) + n, 255));
        }
    }
    return image;
}
