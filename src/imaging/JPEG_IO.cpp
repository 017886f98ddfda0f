#include "imaging/JPEG_IO.h"

#include "common/Platform.h"
#include "imaging/ColorManagement.h"
#include "imaging/DecodedRows.h"
#include "imaging/Exif.h"

#include <QBuffer>
#include <QIODevice>
#include <QSaveFile>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it needs its types.
#include <jerror.h>

namespace {

// More scans than any encoder writes; a crafted progressive file with thousands of tiny scans
// would otherwise keep a worker busy for minutes.
constexpr int MaxProgressiveScans = 500;
// Above MaxImagePixels' worth of coefficient buffers libjpeg refuses instead of allocating.
constexpr long MaxLibjpegMemory = 1200L * 1024 * 1024;

const QString TruncatedReason = QStringLiteral("JPEG: файл обрезан, снимок записан не до конца");

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the
// caller's setjmp. Only trivially destructible state lives between setjmp and longjmp.
struct TJpegError {
    jpeg_error_mgr Mgr;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    bool EndOfData;  // the data ran out: harmless only once every row is in (the end marker missing)
    bool Damaged;    // the decoder stopped on a warning that means lost picture data
    bool StopOnLoss; // a decoder: jump out at the first loss instead of decoding grey rows on
};

void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->Message);
    std::longjmp(err->Jump, 1);
}

// The warnings after which libjpeg goes on with made-up data (zeros, so grey) for the rest of a
// segment: a marker or the end met inside the scan, a restart marker missing, a code that is no
// code. Garbage that happens to decode raises none of them.
bool losesData(int code) {
    return code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC || code == JWRN_HUFF_BAD_CODE ||
           code == JWRN_ARITH_BAD_CODE;
}

void emitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
    if (level >= 0) // trace messages are ignored
        return;
    cinfo->err->num_warnings++;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        err->EndOfData = true;
    } else if (losesData(cinfo->err->msg_code) && !err->Damaged) {
        err->Damaged = true;
        (*cinfo->err->format_message)(cinfo, err->Message);
        if (err->StopOnLoss)
            std::longjmp(err->Jump, 1);
    }
}

void initError(TJpegError& err) {
    jpeg_std_error(&err.Mgr);
    err.Mgr.error_exit = errorExit;
    err.Mgr.emit_message = emitMessage;
    err.Message[0] = 0;
    err.EndOfData = false;
    err.Damaged = false;
    err.StopOnLoss = false;
}

// Destroys a libjpeg object (created or still zeroed) on every way out of its scope, a C++
// exception from our own row handling included: its pools hold the whole coefficient buffer of
// a progressive file.
struct TJpegDestroyer {
    j_common_ptr Object;
    ~TJpegDestroyer() { jpeg_destroy(Object); }
};

// The reason for a libjpeg failure; a refusal for memory says what was asked for.
QString failureReason(j_common_ptr cinfo, const TJpegError& err) {
    const int code = cinfo->err->msg_code;
    if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)
        return QStringLiteral("JPEG: для снимка нужно больше памяти, чем разрешено (%1)")
            .arg(QString::fromLatin1(err.Message));
    return QStringLiteral("JPEG: файл не читается (%1)").arg(QString::fromLatin1(err.Message));
}

// Whether a file whose data ran out still gave every row whole: the end marker alone is missing
// when a single scan has delivered its last row, or when every coefficient of a progressive file
// has had its last refinement. A multi-scan file cut between scans lacks detail or a colour.
bool wholeDespiteEnd(j_decompress_ptr cinfo, bool allRowsRead) {
    if (!allRowsRead)
        return false;
    if (!jpeg_has_multiple_scans(cinfo))
        return true;
    if (!cinfo->progressive_mode || !cinfo->coef_bits)
        return false;
    for (int c = 0; c < cinfo->num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo->coef_bits[c][k] != 0)
                return false;
    return true;
}

void progress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > MaxProgressiveScans)
        ERREXIT1(cinfo, JERR_BAD_SCAN_SCRIPT, d->input_scan_number);
}

int orientationFromMarkers(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return OrientationFromExifBlock(m->data + 6, m->data_length - 6);
    return 0;
}

void fillInfo(j_decompress_ptr cinfo, TJpegInfo& Info) {
    Info.Size = QSize(int(cinfo->image_width), int(cinfo->image_height));
    Info.Orientation = orientationFromMarkers(cinfo);
    Info.Cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
}

bool pixelsAllowed(QSize s) {
    return qint64(s.width()) * s.height() <= MaxImagePixels;
}

// CMYK as ink coverage to RGB without a profile: R = (1 - C)(1 - K) and so on. Adobe writes the
// channels inverted, so there the stored bytes already are 1 - C.
void naiveCmykRow(const uchar* cmyk, uchar* bgra, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgra += 4) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgra[0] = uchar((y * k + 127) / 255);
        bgra[1] = uchar((m * k + 127) / 255);
        bgra[2] = uchar((c * k + 127) / 255);
        bgra[3] = 255;
    }
}

} // namespace

bool ReadJpegInfo(const uchar* Data, size_t Size, TJpegInfo& Info, QString& Reason) {
    jpeg_decompress_struct cinfo{};
    const TJpegDestroyer destroyer{reinterpret_cast<j_common_ptr>(&cinfo)};
    TJpegError err;
    initError(err);
    cinfo.err = &err.Mgr;
    if (setjmp(err.Jump)) {
        Reason =
            QStringLiteral("JPEG: заголовок файла не читается (%1)").arg(QString::fromLatin1(err.Message));
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, Data, static_cast<unsigned long>(Size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    fillInfo(&cinfo, Info);
    return true;
}

namespace {

// Tells the rows' reader the end exactly once, also when the decoder is left by an exception.
struct TRowsEnd {
    TDecodedRows* Rows;
    ~TRowsEnd() { finish(false); }
    void finish(bool Whole) {
        if (Rows)
            Rows->Finish(Whole);
        Rows = nullptr;
    }
};

} // namespace

bool DecodeJpeg(const uchar* Data, size_t Size, const TJpegDecodeOptions& Options, TBitmap32& Out,
                TJpegInfo& Info, QString& Reason) {
    jpeg_decompress_struct cinfo{};
    jpeg_progress_mgr progressMgr;
    TJpegError err;
    std::vector<uchar> cmykRow;
    QByteArray icc;
    TCmykTransform cmykProfile;
    TRgbTransform rgbProfile;
    TRowsEnd rowsEnd{Options.Rows};
    // Declared last, so destroyed first: before anything libjpeg's callbacks may reach.
    const TJpegDestroyer destroyer{reinterpret_cast<j_common_ptr>(&cinfo)};
    initError(err);
    err.StopOnLoss = true;
    cinfo.err = &err.Mgr;
    Out = TBitmap32();
    if (setjmp(err.Jump)) {
        Reason =
            !err.Damaged ? failureReason(reinterpret_cast<j_common_ptr>(&cinfo), err)
            : err.EndOfData
                ? TruncatedReason
                : QStringLiteral("JPEG: данные снимка повреждены (%1)").arg(QString::fromLatin1(err.Message));
        Out = TBitmap32();
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = MaxLibjpegMemory;
    progressMgr.progress_monitor = progress;
    cinfo.progress = &progressMgr;
    jpeg_mem_src(&cinfo, Data, static_cast<unsigned long>(Size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (Options.UseCMS)
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    fillInfo(&cinfo, Info);
    if (!pixelsAllowed(Info.Size)) {
        Reason = TooLargeReason(Info.Size);
        return false;
    }
    if (Options.UseCMS) {
        JOCTET* profile = nullptr;
        unsigned int profileLen = 0;
        if (jpeg_read_icc_profile(&cinfo, &profile, &profileLen) && profile) {
            icc = QByteArray(reinterpret_cast<const char*>(profile), int(profileLen));
            std::free(profile);
        }
    }
    const int eighths = Options.ChooseEighths ? Options.ChooseEighths(Info) : 8;
    cinfo.scale_num = unsigned(std::clamp(eighths, 1, 8));
    cinfo.scale_denom = 8;
    cinfo.out_color_space = Info.Cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_calc_output_dimensions(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    Info.Scale = double(cinfo.scale_num) / cinfo.scale_denom;
    // A reader beside us may take the rows as they come; otherwise they make the picture.
    TDecodedRows* const rows = Info.Orientation <= 1 ? Options.Rows : nullptr;
    const bool handedOver = rows && rows->Begin(QSize(w, h), Info.Size, Info.Scale);
    uchar* bits = nullptr;
    qsizetype stride = 0;
    if (!handedOver) {
        Out = TBitmap32(w, h, QImage::Format_ARGB32);
        if (Out.isNull()) {
            Reason = QStringLiteral("недостаточно памяти для снимка %1x%2").arg(w).arg(h);
            return false;
        }
        bits = Out.bits();
        stride = Out.bytesPerLine();
        Platform::adviseHugePages(bits, size_t(Out.sizeInBytes()));
    }
    const bool inverted = cinfo.saw_Adobe_marker;
    if (Info.Cmyk) {
        cmykRow.resize(size_t(w) * 4);
        if (!icc.isEmpty())
            cmykProfile.open(icc, inverted);
    } else if (!icc.isEmpty()) {
        rgbProfile.open(icc);
    }
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        uchar* row = handedOver ? rows->RowBuffer(y) : bits + stride * y;
        JSAMPROW target = Info.Cmyk ? cmykRow.data() : row;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1)
            break;
        if (Info.Cmyk && !cmykProfile.apply(cmykRow.data(), row, w))
            naiveCmykRow(cmykRow.data(), row, w, inverted);
        if (!Info.Cmyk)
            rgbProfile.apply(row, w);
        if (handedOver)
            rows->Done(y + 1);
    }
    const bool whole = wholeDespiteEnd(&cinfo, cinfo.output_scanline == cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    if (err.EndOfData && !whole) {
        Out = TBitmap32();
        Reason = TruncatedReason;
        return false;
    }
    rowsEnd.finish(handedOver);
    return true;
}

namespace {

// libjpeg destination that streams the encoded bytes into a QIODevice.
struct TDeviceDest {
    jpeg_destination_mgr Mgr;
    QIODevice* Device;
    JOCTET Buffer[64 * 1024];
};

void initDest(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<TDeviceDest*>(cinfo->dest);
    d->Mgr.next_output_byte = d->Buffer;
    d->Mgr.free_in_buffer = sizeof d->Buffer;
}

boolean emptyOutput(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<TDeviceDest*>(cinfo->dest);
    if (d->Device->write(reinterpret_cast<const char*>(d->Buffer), sizeof d->Buffer) !=
        qint64(sizeof d->Buffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    d->Mgr.next_output_byte = d->Buffer;
    d->Mgr.free_in_buffer = sizeof d->Buffer;
    return TRUE;
}

void termDest(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<TDeviceDest*>(cinfo->dest);
    const qint64 n = qint64(sizeof d->Buffer - d->Mgr.free_in_buffer);
    if (n > 0 && d->Device->write(reinterpret_cast<const char*>(d->Buffer), n) != n)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Points cinfo (created) at Dest writing into Device and sets it up for a 32-bit picture of
// Size (ARGB32/RGB32 bytes) at Quality, as WriteJpeg encodes.
void setUpCompress(jpeg_compress_struct& cinfo, TDeviceDest& Dest, QIODevice& Device, QSize Size,
                   int Quality) {
    Dest.Device = &Device;
    Dest.Mgr.init_destination = initDest;
    Dest.Mgr.empty_output_buffer = emptyOutput;
    Dest.Mgr.term_destination = termDest;
    cinfo.dest = &Dest.Mgr;
    cinfo.image_width = JDIMENSION(Size.width());
    cinfo.image_height = JDIMENSION(Size.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX; // ARGB32 is B, G, R, A in memory on little-endian
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(Quality, 0, 100), TRUE);
}

} // namespace

bool WriteJpeg(const QImage& Img, QIODevice& Out, const TJpegWriteOptions& Options, QString& Reason) {
    if (Img.isNull()) {
        Reason = QStringLiteral("JPEG: пустой снимок");
        return false;
    }
    const QImage src = Img.format() == QImage::Format_ARGB32 || Img.format() == QImage::Format_RGB32
                           ? Img
                           : Img.convertToFormat(QImage::Format_RGB32);
    jpeg_compress_struct cinfo{};
    TJpegError err;
    auto dest = std::make_unique<TDeviceDest>();
    const TJpegDestroyer destroyer{reinterpret_cast<j_common_ptr>(&cinfo)};
    initError(err);
    cinfo.err = &err.Mgr;
    if (setjmp(err.Jump)) {
        Reason = QStringLiteral("JPEG: снимок не кодируется (%1)").arg(QString::fromLatin1(err.Message));
        return false;
    }
    jpeg_create_compress(&cinfo);
    setUpCompress(cinfo, *dest, Out, src.size(), Options.Quality);
    if (Options.Dpi > 0) {
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(Options.Dpi);
        cinfo.Y_density = UINT16(Options.Dpi);
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!Options.ExifApp1.isEmpty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1,
                          reinterpret_cast<const JOCTET*>(Options.ExifApp1.constData()),
                          unsigned(Options.ExifApp1.size()));
    if (!Options.IccProfile.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(Options.IccProfile.constData()),
                               unsigned(Options.IccProfile.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(src.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

bool SaveJpeg(const TBitmap32& Bmp, const QString& Filename, int Quality) {
    QSaveFile file(Filename);
    QString reason;
    TJpegWriteOptions options;
    options.Quality = Quality;
    if (!file.open(QIODevice::WriteOnly) || !WriteJpeg(Bmp, file, options, reason)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

struct TJpegRowEncoder::TState {
    jpeg_compress_struct Cinfo;
    TJpegError Err;
    TDeviceDest Dest;
    QByteArray Body;
    QBuffer Device{&Body};
    const uchar* Bits = nullptr;
    qsizetype Stride = 0;
    QSize Size;
    qint64 MarkerPos = 0; // where WriteJpeg writes the APP1: right after SOI and JFIF
    bool Created = false;
    bool Failed = false;
    QString Reason;

    void fail(const QString& Text) {
        Failed = true;
        Reason = Text;
    }
};

TJpegRowEncoder::TJpegRowEncoder(int Quality) : m_quality(Quality) {}

TJpegRowEncoder::~TJpegRowEncoder() {
    stop();
}

void TJpegRowEncoder::stop() {
    if (m_state && m_state->Created)
        jpeg_destroy_compress(&m_state->Cinfo);
    m_state.reset();
}

void TJpegRowEncoder::Begin(const TBitmap32& Picture) {
    stop();
    m_state = std::make_unique<TState>();
    TState& s = *m_state;
    if (Picture.isNull() ||
        (Picture.format() != QImage::Format_ARGB32 && Picture.format() != QImage::Format_RGB32)) {
        s.fail(QStringLiteral("JPEG: снимок не 32-битный"));
        return;
    }
    s.Bits = Picture.constBits();
    s.Stride = Picture.bytesPerLine();
    s.Size = Picture.size();
    s.Device.open(QIODevice::WriteOnly);
    initError(s.Err);
    s.Cinfo.err = &s.Err.Mgr;
    if (setjmp(s.Err.Jump)) {
        s.fail(QStringLiteral("JPEG: снимок не кодируется (%1)").arg(QString::fromLatin1(s.Err.Message)));
        return;
    }
    jpeg_create_compress(&s.Cinfo);
    s.Created = true;
    setUpCompress(s.Cinfo, s.Dest, s.Device, s.Size, m_quality);
    jpeg_start_compress(&s.Cinfo, TRUE);
    s.MarkerPos = s.Device.pos() + qint64(sizeof s.Dest.Buffer - s.Dest.Mgr.free_in_buffer);
}

void TJpegRowEncoder::Rows(int Count) {
    if (!m_state || m_state->Failed)
        return;
    TState& s = *m_state;
    if (setjmp(s.Err.Jump)) {
        s.fail(QStringLiteral("JPEG: снимок не кодируется (%1)").arg(QString::fromLatin1(s.Err.Message)));
        return;
    }
    const int rows = std::min(Count, s.Size.height());
    while (int(s.Cinfo.next_scanline) < rows) {
        JSAMPROW row = const_cast<JSAMPROW>(s.Bits + s.Stride * qsizetype(s.Cinfo.next_scanline));
        jpeg_write_scanlines(&s.Cinfo, &row, 1);
    }
}

bool TJpegRowEncoder::Finish(const TBitmap32& Picture, const QByteArray& ExifApp1, QByteArray& Jpeg,
                             QString& Reason) {
    if (!m_state) {
        Reason = QStringLiteral("JPEG: ничего не закодировано");
        return false;
    }
    TState& s = *m_state;
    if (!s.Failed && (Picture.constBits() != s.Bits || Picture.size() != s.Size ||
                      int(s.Cinfo.next_scanline) < s.Size.height()))
        s.fail(QStringLiteral("JPEG: закодирован не весь снимок"));
    if (!s.Failed && ExifApp1.size() > 65533)
        s.fail(QStringLiteral("JPEG: блок EXIF слишком велик для маркера"));
    if (!s.Failed) {
        if (setjmp(s.Err.Jump))
            s.fail(QStringLiteral("JPEG: снимок не кодируется (%1)").arg(QString::fromLatin1(s.Err.Message)));
        else
            jpeg_finish_compress(&s.Cinfo);
    }
    if (s.Failed) {
        Reason = s.Reason;
        return false;
    }
    Jpeg = s.Body;
    if (!ExifApp1.isEmpty()) {
        // As jpeg_write_marker writes it: the marker, the length including its own two bytes.
        const int length = int(ExifApp1.size()) + 2;
        QByteArray segment("\xFF\xE1");
        segment.append(char(length >> 8)).append(char(length & 0xFF)).append(ExifApp1);
        Jpeg.insert(s.MarkerPos, segment);
    }
    return true;
}
