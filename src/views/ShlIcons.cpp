/*
 * Looks up a theme icon for a file and renders it as a square picture on white. The image function
 * starts from a filled white bitmap and returns it as it is when no icon or pixmap can be had.
 */
#include "ShlIcons.h"

#include "imaging/Resampler.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

namespace {

// The size a file manager's "large icon" has.
constexpr int IconSide = 32;

} // namespace

QIcon GetGenericFileIcon(const QString& AExtension) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(AExtension);
    QStringList names{type.iconName(), type.genericIconName()};
    if (type.inherits(QStringLiteral("text/plain")))
        names << QStringLiteral("text-x-generic");
    // The names are tried from the exact type to the general ones; one the theme lacks gives a
    // null icon and the loop moves on.
    names << QStringLiteral("application-octet-stream") << QStringLiteral("text-x-generic");
    for (const QString& name : names) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    return {};
}

TBitmap32 GetGenericFileImage(const QString& AExtension, int ThumbWidth, int ThumbHeight) {
    Q_UNUSED(ThumbHeight);
    TBitmap32 result(qMax(ThumbWidth, 1), qMax(ThumbWidth, 1), QImage::Format_ARGB32);
    result.fill(QRgb(0xFFFFFFFF));
    const QIcon icon = GetGenericFileIcon(AExtension);
    if (icon.isNull())
        return result;
    const QPixmap pixmap = icon.pixmap(IconSide, IconSide);
    if (pixmap.isNull())
        return result;
    // The icon at its own size, flattened onto white, then enlarged as a whole.
    TBitmap32 drawn(pixmap.size() / pixmap.devicePixelRatio(), QImage::Format_ARGB32);
    drawn.fill(QRgb(0xFFFFFFFF));
    {
        // The scope ends the painter before drawn is read as the source of the stretch.
        QPainter painter(&drawn);
        painter.drawPixmap(drawn.rect(), pixmap);
    }
    SetKernelResampler(drawn, QString::fromLatin1(CubicKernelName));
    StretchDraw(result, result.rect(), drawn, drawn.rect());
    return result;
}
