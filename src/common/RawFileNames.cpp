/*
 * Tells whether raw name bytes survive decoding, picks the readable form of a name from that, and
 * matches names against wildcards.
 */
#include "RawFileNames.h"
#include "RawFileNamesShared.h"

#include "AnsiText.h"

#include <QFile>
#include <QRegularExpression>

bool RawNameRoundTrips(const QByteArray& raw) {
    return RawPathOf(PathOfRaw(raw)) == raw;
}

QString ShownRawName(const QByteArray& rawName) {
    return RawNameRoundTrips(rawName) ? PathOfRaw(rawName) : AnsiText::fromAnsi(rawName);
}

bool MatchesTemplate(const QString& name, const QString& fileTemplate) {
    // As a wildcard "*.*" would demand a dot and miss "README", so it is answered here.
    if (fileTemplate.isEmpty() || fileTemplate == QLatin1String("*") || fileTemplate == QLatin1String("*.*"))
        return true;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(fileTemplate),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}
