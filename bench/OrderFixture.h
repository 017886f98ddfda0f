#pragma once

// An order folder of many entries for the benchmarks that show orders.

#include "order/DPOFU.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

// A thumbnail file as the preparation writes it (longer side 200, quality 98), each one a little
// different so no two decode alike, and its print record.
inline void MakeBenchOrder(const QString& dir, int entries) {
    const QString done = dir + QStringLiteral("/.complete");
    if (QFile::exists(done))
        return;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (int i = 0; i < entries; ++i) {
        const bool portrait = i % 5 == 0;
        QImage img(portrait ? 133 : 200, portrait ? 200 : 133, QImage::Format_RGB32);
        img.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
        QPainter p(&img);
        p.setPen(Qt::black);
        p.drawText(img.rect(), Qt::AlignCenter, QString::number(i));
        p.drawEllipse(img.rect().adjusted(10 + i % 20, 10, -10, -10 - i % 30));
        p.end();
        const QString base = dir + QString::asprintf("/IMG_%05d", i);
        img.save(base + QStringLiteral(".jm"), "JPG", 98);
        TDPOF record;
        record.setQty(1 + i % 3);
        record.setPaperFormat(QStringLiteral("10x15"));
        record.setPaperTexture(QStringLiteral("Глянец"));
        record.SaveToFile(base + QStringLiteral(".jm.dpof"));
    }
    QFile mark(done);
    mark.open(QIODevice::WriteOnly);
}
