/*
 * Takes an order through local checks and questions to the user, opens it at the lab with one
 * POST, then sends its photos one after another to the same script. SendOrder::run leads; what it
 * gathers before the opening (print records, statistic, byte total) stays in members for
 * sendPhotos, and the session text of the opening reply goes into each photo request. The history
 * attempt begins just before the opening, is reached through m_attempt and is closed once by
 * recordEnd. One cancel object serves the bill, the opening and the photos. The free functions
 * read entries, replies and history without touching the state of SendOrder.
 */
#include "Upload.h"

#include "common/AnsiText.h"
#include "common/AppValues.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/LabFileName.h"
#include "common/SendWatch.h"
#include "lab/OrderStatistic.h"
#include "net/HttpUtils.h"
#include "order/ConfirmedSend.h"
#include "order/DPOFU.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/SentEntries.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSet>

namespace {

QString orderScript(const TLabAccess& access) {
    return access.server + QStringLiteral("/highvolume/rcv3.php");
}

// The entry's file name with its last extension replaced (or removed when ext is empty).
QString withExtension(const QString& fileName, const QString& ext) {
    // A dot in first place does not count as the start of an extension: "a.b.jpg" with ".pic"
    // gives "a.b.pic", but ".jpg" with ".pic" gives ".jpg.pic".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? fileName.left(dot) : fileName) + ext;
}

// Folds the outcomes into the three results the history knows. An unconfirmed order becomes Failed
// like a stopped one, so the result alone cannot tell them apart; UnconfirmedOrderOf has to look
// at the detail text.
THistoryResult historyResultOf(TSendOutcome outcome) {
    switch (outcome) {
    case TSendOutcome::Completed:
        return THistoryResult::Sent;
    case TSendOutcome::VersionRefused:
    case TSendOutcome::LoginRefused:
    case TSendOutcome::Apology:
        return THistoryResult::Refused;
    default:
        return THistoryResult::Failed;
    }
}

} // namespace

bool SendOrderUi::sendDespiteWarnings(const QList<TRepeat>& repeats, const QStringList& lowResolution) {
    return Confirm(SendWarningsQuestion(repeats, lowResolution)) == mrYes;
}

// The number stands twice in EarlierUnconfirmed, and one arg call fills both places because both
// are %1.
bool SendOrderUi::sendAfterUnconfirmed(const QString& orderId) {
    return Confirm(UploadText::EarlierUnconfirmed.arg(orderId) + UploadText::SendAgainQuestion) == mrYes;
}

// Records of other kinds and orders that failed otherwise are passed over, so a later stopped
// attempt does not hide an unconfirmed one: Stopped, then Unconfirmed with number 125, then Sent
// gives 125. With Sent ahead of the unconfirmed record the answer is empty.
QString UnconfirmedOrderOf(const QList<THistoryRecord>& history) {
    for (const THistoryRecord& record : history) {
        if (record.kind != THistoryKind::Order)
            continue;
        if (record.result == THistoryResult::Sent)
            return {};
        // Matched by its beginning, since unconfirmed() may add a reason on a second line. The
        // wording of UploadText::Unconfirmed is thereby part of the stored data: once it is
        // changed, records written with the old text are no longer recognised.
        if (!record.orderId.isEmpty() &&
            record.detail.startsWith(UploadText::Unconfirmed.arg(record.orderId)))
            return record.orderId;
    }
    return {};
}

// The reply is turned from the ANSI code page into Unicode before it is split. user[4] and user[5]
// identify the account, and user[1] is the address PlacesOfReply falls back on.
QStringList LoadPlaces(const TLabAccess& access, THttpCancel* cancel) {
    TKeyList params;
    params.AddStrings(QStringLiteral("eml"), access.user[4]);
    params.AddStrings(QStringLiteral("pwd"), access.user[5]);
    return PlacesOfReply(
        AnsiText::fromAnsi(HTTPGetData(params, access.server + QStringLiteral("/highvolume/places.php"),
                                       access.proxy, nullptr, {}, cancel)),
        access.user[1]);
}

QStringList PlacesOfReply(const QString& reply, const QString& address) {
    if (reply.trimmed().isEmpty())
        return {address};
    // "A", CR LF, "B", CR LF splits into "A", "B" and an empty text, and just that last one is
    // dropped; empty lines further up stay in the list. The split of a text that is not blank has
    // at least one element, so last() has something to return.
    QStringList places = reply.split(LR);
    if (places.last().isEmpty())
        places.removeLast();
    return places;
}

bool ReplyConfirmsSize(const QStringList& lines, qint64 size) {
    if (lines.isEmpty() || lines.first().isEmpty())
        return false;
    // toLongLong alone would also take a sign or blanks around the number, and isDigit accepts
    // digits of other scripts; the loop leaves plain 0 to 9. For a size of 2000, "2000" confirms
    // while "+2000" and "2000 " do not.
    for (const QChar c : lines.first())
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    bool ok = false;
    // A row of digits too long for 64 bits leaves ok false and so confirms nothing.
    const qint64 reported = lines.first().toLongLong(&ok);
    return ok && reported == size;
}

QString ShipTo(const QString& place, const std::array<QString, 6>& user) {
    return AnsiText::upper(place) == UploadText::HomeDelivery ? user[1] : place;
}

// Stops at the first entry refused, and records then holds just the entries before it, so the list
// is of use only after an empty return. A full list has one record per entry at the same index,
// which sendPhotos relies on.
QString UnsendableEntry(const QStringList& entries, QList<TDPOF>& records) {
    records.clear();
    records.reserve(entries.size());
    QSet<QString> names;
    for (const QString& entry : entries) {
        // Checked under the name it will travel by: "a.png" and "a.bmp" both become "a.jpg", so
        // the second is refused as a repeat.
        const QString name = withExtension(QFileInfo(entry).fileName(), QStringLiteral(".jpg"));
        const auto refused = [&name](const QString& reason) {
            return UploadText::FileRefused.arg(name, reason);
        };
        if (name != LabFileName(name))
            return refused(UploadText::NameUnfit);
        if (names.contains(LabNameKey(name)))
            return refused(UploadText::NameRepeated);
        names.insert(LabNameKey(name));
        const OrderEntryNames files = EntryForThumbnail(entry);
        QFile print(files.pic);
        // Opened only as a test and closed again at the end of the pass. sendPhotos opens the file
        // anew, so reading can still fail there.
        if (!print.open(QIODevice::ReadOnly))
            return refused(UploadText::PrintUnreadable);
        if (print.size() <= 0)
            return refused(UploadText::PrintEmpty);
        try {
            records.append(TDPOF::LoadFromFile(files.dpof));
        } catch (const PravixError&) {
            return refused(UploadText::RecordUnreadable);
        }
    }
    return {};
}

// "abc-12-345" gives "345". Without a "-" lastIndexOf returns -1, and the added 1 makes mid start
// at 0, which yields the whole text.
QString OrderIdOf(const QString& session) {
    return session.mid(session.lastIndexOf(QLatin1Char('-')) + 1);
}

QString ClosingMessage(const QString& labMessage, const QString& orderId) {
    if (orderId.isEmpty())
        return labMessage;
    return labMessage + UploadText::OrderNumber.arg(orderId);
}

// The access data is copied, but ui is kept as a reference and must outlive this object.
SendOrder::SendOrder(const TLabAccess& access, const QString& order1C, SendOrderUi& ui)
    : m_access(access), m_order1C(order1C), m_ui(ui) {}

// The questions and refusals come before the opening request, so the returns ahead of the attempt
// leave no history record and no order at the lab. Keep a new check on that side of
// attempt.begin().
TSendResult SendOrder::run(const QString& folder, const QStringList& entries) {
    TSendResult result;
    if (entries.isEmpty()) {
        ShowInfo(UploadText::NoPhotos);
        return result;
    }
    if (!CheckContactData(m_access.user)) {
        result.outcome = TSendOutcome::ContactMissing;
        return result;
    }
    // Refused here, a bad entry leaves no half-sent order at the lab.
    if (const QString refusal = UnsendableEntry(entries, m_records); !refusal.isEmpty()) {
        ShowError(refusal);
        result.outcome = TSendOutcome::FileRefused;
        result.error = refusal;
        return result;
    }
    QStringList lowResolution;
    for (const QString& entry : LowResolutionEntries(entries))
        lowResolution.append(LowResolutionEntryName(entry));
    const QList<TRepeat> repeats = OrderRepeats(entries);
    if ((!lowResolution.isEmpty() || !repeats.isEmpty()) &&
        !m_ui.sendDespiteWarnings(repeats, lowResolution)) {
        result.outcome = TSendOutcome::LowResolution;
        return result;
    }
    // Asked before anything goes out: the lab may already hold this order from the earlier attempt.
    QList<THistoryRecord> history;
    QString historyError;
    LoadHistory(history, historyError);
    if (const QString earlier = UnconfirmedOrderOf(history);
        !earlier.isEmpty() && !m_ui.sendAfterUnconfirmed(earlier)) {
        result.outcome = TSendOutcome::NotRepeated;
        return result;
    }
    m_statistic = OrderStatisticOf(m_records);
    if (ShowTotalSumm(m_access, m_statistic, m_ui, &m_cancel) != BillSend) {
        if (m_cancel.isCancelled()) {
            // Stopped while the bill was on its way: nothing else happened.
            result.outcome = TSendOutcome::Stopped;
            result.error = UploadText::Stopped;
            ShowError(result.error);
            return result;
        }
        result.outcome = TSendOutcome::BillDeclined;
        return result;
    }
    // From here on the panel is up, so every return below has to pass uploadFinished first.
    m_ui.uploadStarted(UploadText::Counting);
    TOrderChoices choices;
    if (!m_ui.askOrder(choices)) {
        m_ui.uploadFinished();
        result.outcome = TSendOutcome::Cancelled;
        return result;
    }
    // A stop while the places loaded leaves none to choose: it is told as the stop it is.
    if (m_cancel.isCancelled()) {
        // m_attempt is still null, so recordEnd inside stopped writes nothing, and false leaves
        // out the sentence about an incomplete order at the lab.
        result = stopped(false);
        m_ui.uploadFinished();
        return result;
    }
    if (choices.place.isEmpty()) {
        // The places could not be loaded, so there was nothing to choose.
        ShowError(UploadText::NoPlace);
        m_ui.uploadFinished();
        result.outcome = TSendOutcome::NoPlace;
        return result;
    }
    THistoryAttempt attempt(THistoryKind::Order);
    THistoryRecord& record = attempt.record();
    record.order1C = m_order1C;
    record.photos = int(entries.size());
    // Also the maximum of the order's byte count in the progress, which sendPhotos takes from the
    // member.
    m_orderBytes = OrderPrintBytes(entries);
    record.bytes = m_orderBytes;
    record.place = choices.place;
    record.comment = choices.comment;
    attempt.begin();
    // Points at a local of this method, so it is set back to null before the return; a pointer
    // left behind would dangle after run.
    m_attempt = &attempt;
    result = sendWatched(folder, entries, choices);
    // Has no effect when a step below has closed the attempt already; it makes sure that none is
    // left open here.
    recordEnd(result);
    m_attempt = nullptr;
    // Asked after recordEnd, so the attempt's last write has been tried by then.
    result.historyError = attempt.unwritten();
    m_ui.uploadFinished();
    return result;
}

TSendResult SendOrder::sendWatched(const QString& folder, const QStringList& entries,
                                   const TOrderChoices& choices) {
    SendWatch watch(m_userAway);
    // Declared after watch and therefore destroyed before it: m_watch is back to its old value by
    // the time the watch itself goes.
    const QScopedValueRollback<SendWatch*> watching(m_watch, &watch);
    TSendResult result = openAndSend(folder, entries, choices);
    if (result.endProgram)
        watch.finishSent();
    return result;
}

TSendResult SendOrder::openAndSend(const QString& folder, const QStringList& entries,
                                   const TOrderChoices& choices) {
    TSendResult result;
    const QString correct = choices.correction ? QStringLiteral("Да") : QStringLiteral("Нет");
    const QString shipTo = ShipTo(choices.place, m_access.user);
    TKeyList params;
    params.AddStrings(QStringLiteral("version"), App::VERSION);
    params.AddStrings(QStringLiteral("eml"), m_access.user[4]);
    params.AddStrings(QStringLiteral("pwd"), m_access.user[5]);
    params.AddStrings(QStringLiteral("correct"), correct);
    params.AddStrings(QStringLiteral("coupon"), QString());
    params.AddStrings(QStringLiteral("order1C"), m_order1C);
    params.AddStrings(QStringLiteral("comment"), choices.comment);
    params.AddStrings(QStringLiteral("ship_to"), shipTo);
    QString checkUploadStatus;
    THttpOptions options;
    options.cancel = &m_cancel;
    // Times the opening request alone. The meter uses the result as its first guess of how long
    // the lab takes to answer a photo.
    QElapsedTimer opening;
    opening.start();
    try {
        checkUploadStatus =
            AnsiText::fromAnsi(HTTPPostData(params, orderScript(m_access), m_access.proxy, nullptr, options));
    } catch (const THttpCancelled&) {
        // True although no reply came: the request may have reached the lab before the stop.
        // m_orderId is still empty, so the text names no number.
        return stopped(true);
    } catch (const PravixError& e) {
        result.outcome = TSendOutcome::ConnectionFailed;
        result.error = UploadText::ConnectionError + e.message();
        // Recorded before the message, which may stay open for long: a program ended meanwhile has
        // its history complete. The other failure paths keep the same order.
        recordEnd(result);
        ShowError(result.error);
        return result;
    }
    // Compared with the whole reply, letter for letter, with the spelling the lab sends. Were the
    // word "corrected" here, the refusal would be taken for a session text and the photos would
    // follow.
    if (checkUploadStatus == QLatin1String("VERSIONMISSMATCH")) {
        result.outcome = TSendOutcome::VersionRefused;
        result.error = UploadText::VersionRefused;
        recordEnd(result);
        ShowError(result.error);
        return result;
    }
    if (checkUploadStatus == QLatin1String("FAILED")) {
        result.outcome = TSendOutcome::LoginRefused;
        result.error = UploadText::LoginRefused;
        recordEnd(result);
        ShowInfo(result.error);
        return result;
    }
    App::SESSION() = checkUploadStatus;
    App::ORDERID() = OrderIdOf(checkUploadStatus);
    m_orderId = App::ORDERID();
    m_attempt->record().session = App::SESSION();
    m_attempt->record().orderId = App::ORDERID();
    // Written before the first photo goes, so a program that dies during the transfer still leaves
    // the order's number in the history.
    m_attempt->update();
    // Nanoseconds to seconds: 1500000000 becomes 1.5.
    return sendPhotos(folder, entries, correct, shipTo, opening.nsecsElapsed() / 1e9);
}

// Sends strictly in sequence: a photo goes out only after the reply to the one before confirmed
// its size, and the first failure ends the send. Needs the session and order number set by
// openAndSend, and m_records, m_statistic and m_orderBytes set by run.
TSendResult SendOrder::sendPhotos(const QString& folder, const QStringList& entries, const QString& correct,
                                  const QString& shipTo, double openingSeconds) {
    TSendResult result;
    m_progress = TUploadProgress();
    m_progress.photos = int(entries.size());
    m_progress.orderSize = m_orderBytes;
    m_orderSentBefore = 0;
    // Shown directly and not through report, which would ask the meter before its clock has
    // started.
    m_ui.progress(m_progress);
    m_meter.start(openingSeconds);

    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString fileName = QFileInfo(entries.at(i)).fileName();
        const bool last = i == entries.size() - 1;
        m_sending = dir + fileName;
        // Catches a stop that came between two requests, when there is no running request to break
        // off.
        if (m_cancel.isCancelled())
            return stopped(true);
        QByteArray reply;
        qint64 size = 0;
        // Turns true once the body of the last photo is out. A stop or an error before that means
        // an incomplete order; after it the lab may hold the order whole, so both catch blocks
        // then end in unconfirmed. Declared outside the try so that they can see it.
        bool closing = false;
        try {
            TKeyList params;
            // These fields go with the last photo alone and tell the lab to close the order, so
            // the last entry must be the last one sent.
            if (last) {
                params.AddStrings(QStringLiteral("last"), QStringLiteral("1"));
                params.AddStrings(QStringLiteral("stat"), QString());
                params.AddStrings(QStringLiteral("orderstat"), m_statistic);
            }
            // Streamed from the open file: an order's photos never sit in memory whole.
            QFile picture(dir + withExtension(fileName, QStringLiteral(".pic")));
            OpenForReading(picture);
            // Taken from the file as it is opened now; the lab's count is checked against this
            // figure.
            size = picture.size();
            params.AddStrings(QStringLiteral("path"),
                              App::SESSION() + QLatin1Char('/') + m_records.at(i).GetPath());
            params.AddStrings(QStringLiteral("orderid"), App::ORDERID());
            params.AddStrings(QStringLiteral("cat"), App::SESSION());
            params.AddStrings(QStringLiteral("pwd"), m_access.user[5]);
            params.AddStrings(QStringLiteral("eml"), m_access.user[4]);
            params.AddStrings(QStringLiteral("correct"), correct);
            params.AddStrings(QStringLiteral("ship_to"), shipTo);
            params.AddStrings(QStringLiteral("coupon"), QString());

            m_progress.file = withExtension(fileName, QString());
            m_progress.fileSize = size;
            const QString fileLabel = UploadText::FilePrefix + m_progress.file;
            m_ui.setLabels(fileLabel, UploadText::Sending);
            report(0);
            qint64 bodySent = 0;
            THttpOptions options;
            options.cancel = &m_cancel;
            // The lab closes the order while it answers the last photo: that may take long.
            options.slowReply = last;
            // Runs while HTTPSendFile is still at work, so the locals of this pass that it
            // captures by reference are alive.
            options.bodySent = [&] {
                if (!last)
                    return;
                closing = true;
                // Should the program die before the lab answers, the history says what the user
                // must know before sending the order again.
                if (m_attempt) {
                    m_attempt->record().detail = UploadText::Unconfirmed.arg(m_orderId);
                    m_attempt->update();
                }
                report(size);
                m_ui.setLabels(fileLabel, UploadText::Closing);
            };
            // Only the bare name goes on the wire: the lab has no business with the sender's
            // folders, and they may hold characters Windows-1251 has not.
            reply = HTTPSendFile(
                withExtension(fileName, QStringLiteral(".jpg")), &picture, params, orderScript(m_access),
                m_access.proxy,
                [&](const char*, qint64 len) {
                    bodySent += len;
                    // Capped, so the file's figure cannot pass its size whatever else the callback
                    // counts: 2100 bytes counted for a file of 2000 are shown as 2000.
                    report(qMin(bodySent, size));
                },
                options);
        } catch (const THttpCancelled&) {
            // The user's own stop needs no reason in the message, hence the empty text.
            if (closing)
                return unconfirmed(QString());
            return stopped(true);
        } catch (const PravixError& e) {
            if (closing)
                return unconfirmed(e.message());
            const TSendResult broken =
                brokenOff(TSendOutcome::TransferFailed, UploadText::TransferError + e.message());
            m_ui.rescanOrder();
            return broken;
        }
        report(size);

        const QStringList lines = AnsiText::fromAnsi(reply).split(LR);
        if (!ReplyConfirmsSize(lines, size) ||
            (last && (lines.size() < 2 || lines.at(1) != QLatin1String("OK"))))
            return brokenOff(TSendOutcome::SizeMismatch, UploadText::SizeMismatch);
        // The photo counts as sent before the lab's closing message is shown, so the bar and the
        // photo's own line stand full under it.
        ++m_progress.photo;
        report(size);
        // Added after the report, which itself adds the file's bytes to this sum. With 3000 bytes
        // before and a file of 2000, the report shows 5000, and the next photo starts from 5000;
        // added earlier, this photo would be shown at 7000.
        m_orderSentBefore += size;
        if (last) {
            // m_watch is set here because this method is reached only by way of sendWatched. The
            // call comes before the message is examined, so an order answered with an apology
            // counts as a success for the watch too.
            m_watch->succeeded();
            for (qsizetype l = 2; l < lines.size(); ++l)
                result.message += lines.at(l) + QStringLiteral("\n\r");
            // Searched in the whole joined message and with case respected. The apology is
            // recorded as Refused, and the entries stay in the folder.
            if (result.message.contains(UploadText::Apology)) {
                result.outcome = TSendOutcome::Apology;
                recordEnd(result);
            } else {
                result.outcome = TSendOutcome::Completed;
                // The confirmation is on the disk before the first entry leaves: a kill in between
                // leaves the note, and the next program to take the order finishes from it.
                const QString dataFolder = QDir::cleanPath(folder + QStringLiteral("/.."));
                const bool noted =
                    m_attempt &&
                    NoteConfirmedSend(dataFolder,
                                      m_attempt->finishedRecord(historyResultOf(result.outcome), result.error,
                                                                result.message),
                                      m_attempt->databasePath(), m_attempt->unwritten(), entries);
                recordEnd(result);
                // Only what went out: a photo added to the folder meanwhile stays in the order.
                const QStringList left = RemoveSentEntries(folder, entries);
                // Dropped only after the removal: until then the note is what lets another program
                // finish the clearing.
                if (noted)
                    ForgetConfirmedSend(dataFolder);
                if (!left.isEmpty())
                    result.clearError = UploadText::NotDeleted + left.join(QLatin1Char('\n'));
                if (!result.clearError.isEmpty())
                    ShowError(result.clearError);
                // Leaves before the closing message is shown; the caller still finds it in
                // result.message.
                if (!m_order1C.isEmpty()) {
                    result.endProgram = true;
                    return result;
                }
            }
            ShowInfo(result.outcome == TSendOutcome::Completed ? ClosingMessage(result.message, m_orderId)
                                                               : result.message);
        }
    }
    return result;
}

// With opening set, the second sentence carries the number when it is known: " № 125" fills %1,
// and an empty text leaves the sentence whole without it.
TSendResult SendOrder::stopped(bool opening) {
    TSendResult result;
    result.outcome = TSendOutcome::Stopped;
    result.error = UploadText::Stopped;
    if (opening)
        result.error += UploadText::MayBeIncomplete.arg(
            m_orderId.isEmpty() ? QString() : QStringLiteral(" № ") + m_orderId);
    recordEnd(result);
    ShowError(result.error);
    m_ui.rescanOrder();
    return result;
}

// Only the fixed text goes through arg. The error is joined as it stands, so a "%1" inside it is
// not replaced.
TSendResult SendOrder::brokenOff(TSendOutcome outcome, const QString& error) {
    TSendResult result;
    result.outcome = outcome;
    result.error = error + QLatin1Char('\n') + UploadText::IncompleteOrder.arg(m_orderId);
    recordEnd(result);
    ShowError(result.error);
    return result;
}

// The fixed text has to come first and the reason after it, because UnconfirmedOrderOf recognises
// such an attempt by the beginning of its detail.
TSendResult SendOrder::unconfirmed(const QString& reason) {
    TSendResult result;
    result.outcome = TSendOutcome::Unconfirmed;
    result.error = UploadText::Unconfirmed.arg(m_orderId);
    if (!reason.isEmpty())
        result.error += QLatin1Char('\n') + reason;
    recordEnd(result);
    ShowError(result.error);
    m_ui.rescanOrder();
    return result;
}

// The first call decides what the history keeps. Later ones find the attempt finished and change
// nothing, so each ending may call this without knowing whether another did.
void SendOrder::recordEnd(const TSendResult& result) {
    // A send stopped before its opening request is no attempt.
    if (m_attempt && !m_attempt->finished())
        m_attempt->finish(historyResultOf(result.outcome), result.error, result.message);
}

// Keeps the file's and the order's byte counts in step and lets the meter fill in rate and time
// before the window sees them. m_progress.photo must be raised before the call that follows a
// reply, as the meter learns of replies from it.
void SendOrder::report(qint64 fileSent) {
    m_progress.fileSent = fileSent;
    m_progress.orderSent = m_orderSentBefore + fileSent;
    m_meter.measure(m_progress);
    m_ui.progress(m_progress);
}
