/*
 * Recognises HEIF bytes held in memory, reports the size of the primary image and decodes it to
 * ARGB32 through libheif. The size query and the decode both start in openPrimary, which sets
 * libheif up once, opens the context and yields the primary image's handle or a reason. The decode
 * holds both the announced size and the decoded one to the pixel limit, then copies the pixels
 * into a bitmap of its own. Smart pointers carrying libheif's release functions free what was
 * opened on early returns.
 */
#include "imaging/codecs/HeifCodec.h"

#include "imaging/ColorManagement.h"

#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <mutex>

namespace {

struct TContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct THandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct TImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using TContext = std::unique_ptr<heif_context, TContextDeleter>;
using THandle = std::unique_ptr<heif_image_handle, THandleDeleter>;
using TImage = std::unique_ptr<heif_image, TImageDeleter>;

QString heifReason(const heif_error& e) {
    return QStringLiteral("HEIF: файл не читается (%1)")
        .arg(QString::fromUtf8(e.message ? e.message : "error"));
}

// The context reads Data in place, so the caller keeps both Data and ctx alive for as long as it
// uses the handle. An empty handle means failure, with Reason set.
THandle openPrimary(const unsigned char* Data, size_t Size, TContext& ctx, QString& Reason) {
    static std::once_flag once; // libheif's own set-up (plugins) must not race between workers
    std::call_once(once, [] { heif_init(nullptr); });
    ctx.reset(heif_context_alloc());
    heif_error e = heif_context_read_from_memory_without_copy(ctx.get(), Data, Size, nullptr);
    if (e.code != heif_error_Ok) {
        Reason = heifReason(e);
        return {};
    }
    heif_image_handle* h = nullptr;
    e = heif_context_get_primary_image_handle(ctx.get(), &h);
    if (e.code != heif_error_Ok) {
        Reason = heifReason(e);
        return {};
    }
    return THandle(h);
}

// The product is taken in 64 bits: 50000 x 50000 is 2,500,000,000, which would overflow an int and
// could slip under the limit.
bool sizeAllowed(QSize s, QString& Reason) {
    if (s.isEmpty() || qint64(s.width()) * s.height() > MaxImagePixels) {
        Reason = QStringLiteral("HEIF: снимок %1x%2 пикселей пуст или больше предела в %3 мегапикселей")
                     .arg(s.width())
                     .arg(s.height())
                     .arg(MaxImagePixels / 1'000'000);
        return false;
    }
    return true;
}

} // namespace

bool IsHeif(const unsigned char* Data, size_t Size) {
    if (Size < 12)
        return false;
    // Capping at 64 bytes keeps the cast to int in range however large the buffer is. A "maybe"
    // counts as HEIF, which leaves the final word to the decoder.
    const heif_filetype_result r = heif_check_filetype(Data, int(std::min<size_t>(Size, 64)));
    return r == heif_filetype_yes_supported || r == heif_filetype_maybe;
}

bool ReadHeifSize(const unsigned char* Data, size_t Size, QSize& Upright, QString& Reason) {
    TContext ctx;
    const THandle handle = openPrimary(Data, Size, ctx, Reason);
    if (!handle)
        return false;
    Upright = QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    return true;
}

bool DecodeHeif(const unsigned char* Data, size_t Size, bool UseCMS, TBitmap32& Out, QString& Reason) {
    Out = TBitmap32();
    TContext ctx;
    const THandle handle = openPrimary(Data, Size, ctx, Reason);
    if (!handle)
        return false;
    const QSize size(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    // Checked before decoding, so an oversized picture costs no pixel memory.
    if (!sizeAllowed(size, Reason))
        return false;
    heif_image* raw = nullptr;
    const heif_error e =
        heif_decode_image(handle.get(), &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    if (e.code != heif_error_Ok) {
        Reason = heifReason(e);
        return false;
    }
    const TImage img(raw);
    const int w = heif_image_get_width(img.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(img.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    // The decoded plane is what gets copied, so its own dimensions are held to the limit too,
    // whatever the handle announced.
    if (!pixels || !sizeAllowed(QSize(w, h), Reason)) {
        if (Reason.isEmpty())
            Reason = QStringLiteral("HEIF: в файле нет снимка");
        return false;
    }
    // RGBA bytes in memory are Qt's RGBA8888; straight alpha as libheif delivers it.
    const QImage rgba(pixels, w, h, stride, QImage::Format_RGBA8888);
    // The wrapper above only borrows libheif's memory, which img releases on return; the
    // conversion gives Out its own pixels.
    Out = rgba.convertToFormat(QImage::Format_ARGB32);
    if (Out.isNull()) {
        Reason = QStringLiteral("недостаточно памяти для снимка %1x%2").arg(w).arg(h);
        return false;
    }
    if (UseCMS &&
        heif_image_handle_get_color_profile_type(handle.get()) != heif_color_profile_type_not_present) {
        // A profile that is empty or cannot be fetched leaves the pixels as decoded, and the call
        // still succeeds.
        const size_t len = heif_image_handle_get_raw_color_profile_size(handle.get());
        QByteArray icc(qsizetype(len), Qt::Uninitialized);
        if (len > 0 &&
            heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok)
            ApplyIccToSrgb(Out, icc);
    }
    return true;
}
