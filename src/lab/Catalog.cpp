#include "Catalog.h"

#include "common/AnsiText.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "net/HttpUtils.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Downloads one list into its cache file; a failed download leaves the file empty. Returns
// whether the lab answered; failure is what to tell of a failed download.
bool downloadTo(const QString& cacheFile, const QString& url, const QString& Email, const QString& Password,
                const TProxySettings& Proxy, QString& failure) {
    TKeyList params;
    params.AddStrings(QStringLiteral("eml"), Email);
    params.AddStrings(QStringLiteral("pwd"), Password);
    QByteArray reply;
    bool answered = true;
    try {
        reply = HTTPPostData(params, url, Proxy);
    } catch (const EPasswordUnavailable&) {
        throw;
    } catch (const PravixError& e) {
        // The user learns of a plain connection failure from the empty list; only a cause to
        // mend elsewhere (the proxy, the certificate) is told in its own words.
        answered = false;
        if (failure.isEmpty() || failure == NoConnectionMessage)
            failure = HttpFailureMessage(e, NoConnectionMessage);
    }
    QSaveFile file(cacheFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(reply) != reply.size() || !file.commit())
        throw PravixError(QStringLiteral("Не удалось записать файл ") + cacheFile + QStringLiteral(": ") +
                          file.errorString());
    return answered;
}

QByteArray readCache(const QString& cacheFile) {
    QFile file(cacheFile);
    if (!file.open(QIODevice::ReadOnly))
        throw PravixError(QStringLiteral("Не удалось прочитать файл ") + cacheFile + QStringLiteral(": ") +
                          file.errorString());
    return file.readAll();
}

} // namespace

QList<QByteArray> SplitCatalogReply(const QByteArray& reply) {
    qsizetype begin = 0;
    qsizetype end = reply.size();
    // The cast matters where char is signed: Cyrillic bytes of the ANSI text would be negative
    // there, count as <= 32 and be trimmed away.
    while (begin < end && quint8(reply.at(begin)) <= 32)
        ++begin;
    while (end > begin && quint8(reply.at(end - 1)) <= 32)
        --end;
    QList<QByteArray> lines;
    if (begin == end)
        return lines;
    for (;;) {
        const qsizetype crlf = reply.indexOf("\r\n", begin);
        // The search covers the whole reply, trimmed tail included, so a CR LF at or past end also
        // marks the last line. For "A\r\nB\r\n" end is 4: the first hit at 1 gives "A" and moves
        // begin to 3, the next hit at 4 gives "B". Two CR LF in a row inside the text give an
        // empty line.
        if (crlf < 0 || crlf + 1 >= end) {
            lines.append(reply.mid(begin, end - begin));
            return lines;
        }
        lines.append(reply.mid(begin, crlf - begin));
        begin = crlf + 2;
    }
}

void ReadCatalogCache(QStringList& PrintFormat, QStringList& PaperTextures) {
    const QString formatsFile = GetLocalAppData() + QStringLiteral("pravix.dat");
    const QString papersFile = GetLocalAppData() + QStringLiteral("papers.dat");
    if (QFile::exists(formatsFile)) {
        PrintFormat.clear();
        for (const QByteArray& line : SplitCatalogReply(readCache(formatsFile))) {
            // Only the text before the TAB names the format; a line without one names nothing.
            const qsizetype tab = line.indexOf('\t');
            // A line without a TAB still adds an entry, so positions in PrintFormat match the
            // lines of the file.
            PrintFormat.append(tab < 0 ? QString() : AnsiText::fromAnsi(line.left(tab)));
        }
    }
    if (QFile::exists(papersFile)) {
        PaperTextures.clear();
        for (const QByteArray& line : SplitCatalogReply(readCache(papersFile)))
            PaperTextures.append(AnsiText::fromAnsi(line));
    }
}

QString LoadPrintFormats(QStringList& PrintFormat, QStringList& PaperTextures, const QString& Server,
                         const QString& Email, const QString& Password, const TProxySettings& Proxy) {
    const QString formatsFile = GetLocalAppData() + QStringLiteral("pravix.dat");
    const QString papersFile = GetLocalAppData() + QStringLiteral("papers.dat");
    bool formatsAnswered = false;
    bool papersAnswered = false;
    QString failure;
    try {
        formatsAnswered =
            downloadTo(formatsFile, Server + QStringLiteral("/highvolume/getprintformats_opt.php"), Email,
                       Password, Proxy, failure);
        papersAnswered =
            downloadTo(papersFile, Server + QStringLiteral("/highvolume/getpapertextures_opt.php"), Email,
                       Password, Proxy, failure);
    } catch (const EPasswordUnavailable& e) {
        // Said instead of "no connection": the lab was never asked.
        return e.message();
    }

    ReadCatalogCache(PrintFormat, PaperTextures);
    if (PaperTextures.isEmpty() || PrintFormat.isEmpty())
        // The lab answers a login it does not know with empty lists: that is no network fault.
        return formatsAnswered && papersAnswered ? AccountNotAcceptedMessage : failure;
    return {};
}

bool FillPrintFormats(QStringList& PrintFormat, QStringList& PaperTextures, const QString& Server,
                      const QString& Email, const QString& Password, const TProxySettings& Proxy) {
    const QString problem = LoadPrintFormats(PrintFormat, PaperTextures, Server, Email, Password, Proxy);
    if (!problem.isEmpty())
        ShowError(problem);
    return problem.isEmpty();
}
