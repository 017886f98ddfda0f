/*
 * Turns raw request bytes into FormPart lists, so multipart bodies and URL queries reach the
 * caller in one shape. The boundary is taken from the content type, the body is cut at each
 * delimiter, and the header lines of a piece give its name and file name. Pieces without a name or
 * a blank line after the headers are dropped silently, and a missing boundary gives an empty list.
 */
#include "Multipart.h"

#include <QByteArrayView>

namespace {

QByteArray boundaryOf(const QByteArray& contentType) {
    const int at = contentType.indexOf("boundary=");
    if (at < 0)
        return {};
    QByteArray boundary = contentType.mid(at + 9);
    const int end = boundary.indexOf(';');
    if (end >= 0)
        boundary.truncate(end);
    boundary = boundary.trimmed();
    if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    return boundary;
}

// Reads one quoted parameter (name="…") of a Content-Disposition line.
bool quotedParam(const QByteArray& headers, const QByteArray& key, QByteArray& value) {
    // The leading "; " keeps the key "name" from matching inside filename="…".
    const QByteArray needle = "; " + key + "=\"";
    int at = headers.indexOf(needle);
    if (at < 0)
        return false;
    at += needle.size();
    const int end = headers.indexOf('"', at);
    if (end < 0)
        return false;
    value = headers.mid(at, end - at);
    return true;
}

} // namespace

QList<FormPart> ParseMultipart(const QByteArray& body, const QByteArray& contentType) {
    QList<FormPart> parts;
    const QByteArray boundary = boundaryOf(contentType);
    if (boundary.isEmpty())
        return parts;
    // The CR LF belongs to the delimiter, so it is not left at the end of the part's data.
    const QByteArray delimiter = "\r\n--" + boundary;
    // A body that starts with the delimiter line has no CR LF before it.
    const QByteArray text = "\r\n" + body;
    qsizetype at = text.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        const qsizetype next = text.indexOf(delimiter, start);
        const qsizetype end = next < 0 ? text.size() : next;
        const QByteArrayView segment(text.constData() + start, end - start);
        // Advanced before the checks below, since each continue would otherwise look at the same
        // segment forever.
        at = next;
        if (segment.startsWith("--"))
            continue;
        const qsizetype headersEnd = segment.indexOf(QByteArrayView("\r\n\r\n"));
        if (headersEnd < 0)
            continue;
        const QByteArray headers = segment.first(headersEnd).toByteArray();
        FormPart part;
        if (!quotedParam(headers, "name", part.name))
            continue;
        // A part counts as a file as soon as filename is present, even when it is empty.
        part.isFile = quotedParam(headers, "filename", part.filename);
        part.data = segment.sliced(headersEnd + 4).toByteArray();
        parts.append(part);
    }
    return parts;
}

QList<FormPart> ParseQuery(const QByteArray& query) {
    QList<FormPart> parts;
    for (QByteArray pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        // Plus signs go before percent decoding, so "a%2Bb+c" becomes "a+b c".
        pair.replace('+', ' ');
        const int eq = pair.indexOf('=');
        FormPart part;
        part.name = QByteArray::fromPercentEncoding(eq < 0 ? pair : pair.left(eq));
        part.data = eq < 0 ? QByteArray() : QByteArray::fromPercentEncoding(pair.mid(eq + 1));
        parts.append(part);
    }
    return parts;
}
