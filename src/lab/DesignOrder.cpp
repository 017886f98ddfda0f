/*
 * Loads the lab's price list of special products, checks the customer's files, and sends an order
 * for one such product together with those files. The order is built in stages against one script:
 * a request that returns the order number, the description and files sent under that number, then
 * a closing request with price and quantity. One parameter list is carried through the stages and
 * altered between them. SendDesignOrder::run puts the file checks, the history attempt and the
 * start and finish calls to the UI around this exchange. TDesignResult collects the outcome on the
 * way, and the member pointers used meanwhile refer to objects local to run.
 */
#include "DesignOrder.h"

#include "common/AnsiText.h"
#include "common/AppValues.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/LabFileName.h"
#include "common/SendWatch.h"
#include "lab/TransferProgress.h"
#include "net/HttpUtils.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopedValueRollback>
#include <cmath>

namespace {

// The same address serves the whole exchange; the parameters tell the stages apart: getorderid
// opens an order, orderid accompanies each file, and actionid, price and qty close it.
QString designScript(const TLabAccess& access) {
    return access.server + QStringLiteral("/highvolume/rcvdesign.php");
}

// How much of a bad line the message quotes: enough to find it, not a screenful.
constexpr qsizetype QuotedLine = 80;

[[noreturn]] void badLine(int number, const QString& line, const QString& reason) {
    const QString quoted = line.size() > QuotedLine ? line.left(QuotedLine) + QStringLiteral("…") : line;
    // Quoted text and reason go in through one two-argument call, so a "%3" inside the bad line is
    // shown as it stands and not replaced by the reason.
    throw TPriceListFormatError(
        QStringLiteral("Неверная строка %1 прайс листа: \"%2\" (%3)").arg(number).arg(quoted, reason));
}

} // namespace

// Posts the account's e-mail and password from slots 4 and 5. A reply of nothing but whitespace
// counts as empty and throws, as a failed request does, so a caller that gets a value has some
// text to parse.
QString RequestFullPrice(const TLabAccess& access) {
    TKeyList params;
    params.AddStrings(QStringLiteral("version"), App::VERSION);
    params.AddStrings(QStringLiteral("eml"), access.user[4]);
    params.AddStrings(QStringLiteral("pwd"), access.user[5]);
    const QString reply =
        AnsiText::fromAnsi(HTTPPostData(params,
                                        access.server + QStringLiteral("/highvolume/getfullprice.php"),
                                        access.proxy))
            .trimmed();
    if (reply.isEmpty())
        throw PravixError(DesignText::EmptyPriceList);
    return reply;
}

// Each line holds group, product, price and position code, separated by TABs. "Cards, A5, 12.50,
// 7" in those fields gives group Cards with product A5, code 7, price 12.5. One bad line throws
// and discards the whole list, so a partly read price list is not returned.
TPriceList ParseFullPrice(const QString& reply) {
    TPriceList list;
    const QString text = reply.trimmed();
    if (text.isEmpty())
        return list;
    const QStringList lines = text.split(LR);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString& line = lines.at(n);
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Fields after the fourth are ignored. An empty line between others has just one field and
        // is therefore refused too.
        if (fields.size() < 4)
            badLine(int(n + 1), line, QStringLiteral("меньше четырех полей"));
        bool ok = false;
        // QString reads numbers in the C locale: "." is the decimal point on every system.
        const double price = fields.at(2).toDouble(&ok);
        if (!ok || !std::isfinite(price))
            badLine(int(n + 1), line, QStringLiteral("цена не является числом"));
        const int actionId = fields.at(3).toInt(&ok);
        if (!ok)
            badLine(int(n + 1), line, QStringLiteral("код позиции не является целым числом"));

        // Lines of one group need not be adjacent, and letter case does not separate groups: after
        // "Cards", a line with "CARDS" joins it and the first spelling stays. Groups and products
        // keep the order of the reply.
        qsizetype group = 0;
        while (group < list.size() && list.at(group).Name.compare(fields.at(0), Qt::CaseInsensitive) != 0)
            ++group;
        // Without a match, group equals the old size, which becomes the index of the group
        // appended here, so the line below works in both cases.
        if (group == list.size())
            list.append(TPriceGroup{fields.at(0), {}});
        list[group].Products.append(TPriceProduct{fields.at(1), TPriceItem(actionId, price)});
    }
    return list;
}

TPriceList LoadFullPrice(const TLabAccess& access) {
    return ParseFullPrice(RequestFullPrice(access));
}

// The group must match exactly, letter case included; for another group the rules keep their
// defaults. Product words are looked for anywhere in the name, so one product can switch on
// several rules.
TZoraduRules TZoraduRules::For(const QString& group, const QString& product) {
    TZoraduRules rules;
    if (group != DesignText::ZoraduGroup)
        return rules;
    rules.photobook = product.contains(QStringLiteral("Фотокнига"));
    rules.metrika = product.contains(QStringLiteral("Метрика"));
    rules.magnet = product.contains(QStringLiteral("Магнит"));
    return rules;
}

// Allows 8 to 78 files inclusive: 7 and 79 are refused, 8 and 78 pass. An empty text means no
// objection, also when the product is not a photobook.
QString TZoraduRules::photobookRefusal(int files) const {
    if (!photobook)
        return {};
    if (files < 8)
        return DesignText::PhotobookTooFew;
    if (files > 78)
        return DesignText::PhotobookTooMany;
    return {};
}

// Exactly DesignMaxQty files still pass; an empty text means no objection.
QString TZoraduRules::magnetRefusal(int files) const {
    return magnet && files > DesignMaxQty ? DesignText::MagnetTooMany : QString();
}

// The folder is dropped, so files from different folders can end up with one name;
// DesignNamesRefusal looks for that beforehand.
QString DesignLabName(const QString& path) {
    return LabFileName(QFileInfo(path).fileName());
}

// Compares files by the key of their bare name, so "a/1.jpg" and "b/1.jpg" clash and both paths
// are listed. Names that collide with the description file are reported first, and clashes among
// the rest only when there are none of those.
QString DesignNamesRefusal(const QStringList& files) {
    QStringList reserved;
    QMap<QString, QStringList> byKey;
    QStringList keys; // in the order first seen
    const QString descriptionKey = LabNameKey(DesignText::DescriptionFile);
    for (const QString& path : files) {
        const QString key = LabNameKey(QFileInfo(path).fileName());
        if (key == descriptionKey) {
            reserved.append(path);
            continue;
        }
        // This test has to come before byKey[key], which creates the entry and would make every
        // key look already seen.
        if (!byKey.contains(key))
            keys.append(key);
        byKey[key].append(path);
    }
    if (!reserved.isEmpty())
        return DesignText::ReservedName.arg(reserved.join(QLatin1Char('\n')));
    QStringList same;
    // Walks keys and not the map, because QMap iterates in sorted order and the message should
    // follow the customer's selection.
    for (const QString& key : std::as_const(keys))
        if (byKey.value(key).size() > 1)
            same += byKey.value(key);
    if (!same.isEmpty())
        return DesignText::SameName.arg(same.join(QLatin1Char('\n')));
    return {};
}

// Returns the first objection, or an empty text. The files are really opened, not just looked up,
// so a locked or forbidden one is found before an order exists at the lab. An empty list passes.
QString DesignFilesRefusal(const QStringList& files) {
    if (const QString refusal = DesignNamesRefusal(files); !refusal.isEmpty())
        return refusal;
    for (const QString& path : files) {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return DesignText::FileRefused.arg(path, DesignText::FileUnreadable);
    }
    return {};
}

// The customer's lines come first, then a line of one space, then the product and the file count.
// exchange sends this text twice: as a file and as the comment of the closing request.
QString DesignDescription(const QStringList& customerLines, const QString& group, const QString& product,
                          qsizetype files) {
    QStringList lines;
    lines << DesignText::ClientComment << customerLines << QStringLiteral(" ")
          << DesignText::ProductLine + group + QStringLiteral(" :: ") + product
          << DesignText::TotalLine + QString::number(files);
    QString description;
    for (const QString& line : std::as_const(lines))
        description += line + LR;
    return description;
}

QString DesignConfirmation(const QString& group, const QString& product, int qty) {
    return QStringLiteral("Отправить Ваш заказ: ") + LR + group + QStringLiteral(" - ") + product + LR +
           QString::number(qty) + QStringLiteral(" шт. ?");
}

// Two decimals with a point in every locale, so 12.5 becomes "12.50"; the closing request sends
// the price in this form.
QString DesignPriceText(double price) {
    return QString::number(price, 'f', 2);
}

SendDesignOrder::SendDesignOrder(const TLabAccess& access, const QString& order1C, DesignSendUi& ui)
    : m_access(access), m_order1C(order1C), m_ui(ui) {}

// Refused files return before exchangeStarted, so such a call leaves no history attempt and no
// exchangeFinished either.
TDesignResult SendDesignOrder::run(const TDesignOrderData& data) {
    // Refused before the first request: the lab opens no order that could not be completed.
    if (const QString refusal = DesignFilesRefusal(data.files); !refusal.isEmpty()) {
        TDesignResult result;
        result.outcome = TDesignOutcome::FilesRefused;
        result.error = refusal;
        ShowError(refusal);
        return result;
    }
    // The one way in and out of a special order's exchange: what watches sends (history,
    // keeping the machine awake) hooks on these two calls.
    m_ui.exchangeStarted(data);
    THistoryAttempt attempt(THistoryKind::Special);
    // Filled before begin, so the attempt starts with its size, place and comment; the order
    // number is added by exchange once the lab has given it.
    THistoryRecord& record = attempt.record();
    record.order1C = m_order1C;
    record.photos = int(data.files.size());
    for (const QString& path : std::as_const(data.files))
        record.bytes += QFileInfo(path).size();
    record.place = data.order.place;
    record.comment = data.order.comment;
    attempt.begin();
    // Points to a local object, so exchange, fail and recordEnd may run only between here and the
    // reset below.
    m_attempt = &attempt;
    TDesignResult result;
    {
        // The block ends the watch before the UI hears of the finish. The rollback is declared
        // after the watch and so destroyed first, which keeps m_watch from pointing to a dead
        // object.
        SendWatch watch(m_userAway);
        const QScopedValueRollback<SendWatch*> watching(m_watch, &watch);
        result = exchange(data);
    }
    recordEnd(result);
    m_attempt = nullptr;
    m_ui.exchangeFinished(result);
    return result;
}

// The first call settles the record and later ones do nothing, so both exchange and run can call
// it. Stopped, unconfirmed and connection outcomes are all stored as Failed, with the error text
// telling them apart.
void SendDesignOrder::recordEnd(const TDesignResult& result) {
    if (m_attempt->finished())
        return;
    switch (result.outcome) {
    case TDesignOutcome::Completed:
        m_attempt->finish(THistoryResult::Sent, QString(), result.confirmation);
        break;
    case TDesignOutcome::VersionRefused:
    case TDesignOutcome::LoginRefused:
        m_attempt->finish(THistoryResult::Refused, result.error);
        break;
    default:
        m_attempt->finish(THistoryResult::Failed, result.error);
    }
}

// Reports PravixError failures through the result instead of throwing them on. The parameter list
// grows and shrinks along the way, so the order of the steps matters.
TDesignResult SendDesignOrder::exchange(const TDesignOrderData& data) {
    TDesignResult result;
    TKeyList params;
    params.AddStrings(QStringLiteral("version"), App::VERSION);
    params.AddStrings(QStringLiteral("eml"), m_access.user[4]);
    params.AddStrings(QStringLiteral("pwd"), m_access.user[5]);
    params.AddStrings(QStringLiteral("address"), data.order.place);
    params.AddStrings(QStringLiteral("order1C"), m_order1C);
    params.AddStrings(QStringLiteral("clientcomment"), data.order.comment);
    params.AddStrings(QStringLiteral("date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    params.AddStrings(QStringLiteral("getorderid"), QStringLiteral("1"));

    m_ui.status(DesignText::Authorising);
    QString reply;
    try {
        reply = AnsiText::fromAnsi(
            HTTPPostData(params, designScript(m_access), m_access.proxy, nullptr, options()));
    } catch (const PravixError& e) {
        failOn(result, TDesignOutcome::ConnectionFailed, DesignText::ConnectionError, e);
        return result;
    }
    // The reply is compared whole with two refusal words; otherwise it is used as the order
    // number.
    if (reply == QLatin1String("VERSIONMISSMATCH")) {
        fail(result, TDesignOutcome::VersionRefused, DesignText::VersionRefused);
        return result;
    }
    if (reply == QLatin1String("FAILED")) {
        fail(result, TDesignOutcome::LoginRefused, DesignText::LoginRefused);
        return result;
    }
    // From here on an order exists at the lab, and fail adds the incomplete-order sentence to most
    // errors.
    result.opened = true;
    result.orderId = reply;
    m_attempt->record().orderId = result.orderId;
    m_attempt->update();
    // Drops getorderid by position, so that the following requests do not ask for another order.
    // It must therefore remain the last parameter added above.
    params.Delete(params.Count() - 1);
    m_ui.orderOpened(result.orderId);
    m_ui.status(DesignText::SendingDescription);

    params.AddStrings(QStringLiteral("orderid"), result.orderId);
    // Made afresh for every try: a repeated send carries the program's lines once.
    const QString description =
        DesignDescription(data.description, data.group, data.product, data.files.size());
    result.description = description;
    // The description travels as a file of its own, under the name DesignNamesRefusal keeps free
    // of customer files.
    try {
        QBuffer buffer;
        buffer.setData(AnsiText::toAnsi(description));
        buffer.open(QIODevice::ReadOnly);
        HTTPSendFile(DesignText::DescriptionFile, &buffer, params, designScript(m_access), m_access.proxy, {},
                     options());
        sendFiles(data.files, params, result);
    } catch (const PravixError& e) {
        failOn(result, TDesignOutcome::TransferFailed, DesignText::ConnectionError, e);
        return result;
    }

    m_ui.status(DesignText::Confirming);
    // Added to the same list, so the closing request also carries the login, the address and
    // orderid.
    params.AddStrings(QStringLiteral("actionid"), QString::number(data.item.ActionID));
    params.AddStrings(QStringLiteral("price"), DesignPriceText(data.price));
    params.AddStrings(QStringLiteral("qty"), QString::number(data.qty));
    params.AddStrings(QStringLiteral("comment"), description);
    try {
        // The lab books the order while it answers: as long a wait as an order's closing.
        result.confirmation = AnsiText::fromAnsi(
            HTTPPostData(params, designScript(m_access), m_access.proxy, nullptr, options(true)));
    } catch (const THttpError& e) {
        // Only an unanswered request leaves it open whether the lab booked the order; other
        // failures are reported as a failed transfer.
        if (e.Failure != THttpFailure::Unanswered) {
            failOn(result, TDesignOutcome::TransferFailed, DesignText::ConnectionError, e);
            return result;
        }
        // The lab may have booked the order: sending it again could book it twice.
        fail(result, TDesignOutcome::Unconfirmed,
             UploadText::Unconfirmed.arg(result.orderId) + QLatin1Char('\n') + e.message());
        return result;
    } catch (const PravixError& e) {
        failOn(result, TDesignOutcome::TransferFailed, DesignText::ConnectionError, e);
        return result;
    }
    result.outcome = TDesignOutcome::Completed;
    // Recorded before the message appears, so the history does not depend on when the user closes
    // it.
    recordEnd(result);
    m_watch->succeeded();
    ShowInfo(result.confirmation);
    return result;
}

// Sends the files one by one and throws at the first failure; result.filesSent then tells how many
// the lab had acknowledged. With files of 100 and 50 bytes, 30 bytes into the second orderSent is
// 100 + 30 = 130 of 150.
void SendDesignOrder::sendFiles(const QStringList& files, const TKeyList& params, TDesignResult& result) {
    TUploadProgress progress;
    progress.photos = int(files.size());
    for (const QString& path : files)
        progress.orderSize += QFileInfo(path).size();
    qint64 sentBefore = 0;
    m_meter.start();
    for (const QString& path : files) {
        const QString name = DesignLabName(path);
        m_ui.status(DesignText::SendingFile + name);
        // Streamed from the open file: a file of gigabytes never sits in memory.
        QFile file(path);
        OpenForReading(file);
        const qint64 size = file.size();
        progress.file = name;
        progress.fileSize = size;
        progress.fileSent = 0;
        m_ui.fileStarted(name, size);
        qint64 bodySent = 0;
        const QByteArray reply = HTTPSendFile(
            name, &file, params, designScript(m_access), m_access.proxy,
            [&](const char*, qint64 len) {
                bodySent += len;
                // Capped so that a count above the file's length cannot push the progress past the
                // end: 1040 bytes counted for a file of 1000 show as 1000.
                progress.fileSent = qMin(bodySent, size);
                progress.orderSent = sentBefore + progress.fileSent;
                m_meter.measure(progress);
                m_ui.blockSent(len, progress);
            },
            options());
        // The lab acknowledges a file with its length in bytes: one of 1234 bytes needs the reply
        // "1234". Anything else throws, and exchange ends with TransferFailed and the remaining
        // files unsent.
        if (AnsiText::fromAnsi(reply).trimmed() != QString::number(size))
            throw PravixError(DesignText::SizeMismatch);
        sentBefore += size;
        ++progress.photo;
        ++result.filesSent;
        // Set to the full size whatever the blocks added up to, so the next file starts from an
        // exact total.
        progress.fileSent = size;
        progress.orderSent = sentBefore;
        m_meter.measure(progress);
        m_ui.fileDone(progress);
    }
}

// Every request of the exchange shares one cancel object, so a single stop reaches whichever is
// running. slowReply is set just for the closing request.
THttpOptions SendDesignOrder::options(bool slowReply) {
    THttpOptions options;
    options.cancel = &m_cancel;
    options.slowReply = slowReply;
    return options;
}

// A cancellation overrides the outcome and message the caller chose, since the user's stop is no
// connection fault. The order number is mentioned only if the lab had already given one.
void SendDesignOrder::failOn(TDesignResult& result, TDesignOutcome outcome, const QString& message,
                             const PravixError& error) {
    if (dynamic_cast<const THttpCancelled*>(&error))
        fail(result, TDesignOutcome::Stopped,
             UploadText::Stopped + (result.orderId.isEmpty() ? QString()
                                                             : UploadText::MayBeIncomplete.arg(
                                                                   QStringLiteral(" № ") + result.orderId)));
    else
        fail(result, outcome, message + error.message());
}

// A refused login gets just its message, while a broken transfer of an opened order gets a second
// line naming the order. Unconfirmed is left out because its order may be complete.
void SendDesignOrder::fail(TDesignResult& result, TDesignOutcome outcome, const QString& message) {
    result.outcome = outcome;
    result.error = message;
    // A stop names the order in its own sentence, as the upload's does.
    if (result.opened && outcome != TDesignOutcome::Stopped && outcome != TDesignOutcome::Unconfirmed)
        result.error += QLatin1Char('\n') + UploadText::IncompleteOrder.arg(result.orderId);
    // Comes after the text is complete, since the history takes result.error as it is now.
    recordEnd(result);
    ShowError(result.error);
}
