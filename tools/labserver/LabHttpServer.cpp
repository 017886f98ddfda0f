/*
 * Plays the web server of a photo lab for a client program and can be told to misbehave on chosen
 * scripts. handleRequest() records and counts a request, takes its answer from the misbehaviour
 * settings or from dispatch(), and sends it at once, after a delay or when a given file appears.
 * An order takes several requests: one without a file opens it and returns an id, and later ones
 * carry a file each under that id until one says last=1. Login is checked anew in each handler, as
 * no session is kept. The counters are shared by all scripts and decide when a fault strikes, so
 * they are raised before hits() is asked.
 */
#include "LabHttpServer.h"

#include "common/AnsiText.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The first match wins, and query fields stand before body fields in the list, so a value in the
// address overrides one in the body. A missing field and an empty one both give an empty string;
// hasField() tells them apart.
QString field(const QList<FormPart>& fields, const char* name) {
    for (const FormPart& part : fields)
        if (!part.isFile && part.name == name)
            return AnsiText::fromAnsi(part.data);
    return {};
}

bool hasField(const QList<FormPart>& fields, const char* name) {
    for (const FormPart& part : fields)
        if (!part.isFile && part.name == name)
            return true;
    return false;
}

// A file part names a file, not a place on the sender's disk.
bool bareName(const QByteArray& filename) {
    // Both kinds of slash are refused whatever the platform: "a.jpg" passes, "x/a.jpg" and
    // "C:\a.jpg" do not.
    return !filename.contains('/') && !filename.contains('\\');
}

// Finds the first file part; further ones in the same request are ignored. The pointer leads into
// the list, so it is valid only while the list lives unchanged. Null means that no file was sent.
const FormPart* filePart(const QList<FormPart>& fields) {
    for (const FormPart& part : fields)
        if (part.isFile)
            return &part;
    return nullptr;
}

// The photo that closes an order.
bool isLast(const QList<FormPart>& fields) {
    return field(fields, "last") == QLatin1String("1") && filePart(fields);
}

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    default:
        return "OTHER";
    }
}

// Always two decimals with a point, whatever the locale: 5 becomes "5.00".
QString money(double value) {
    return QString::number(value, 'f', 2);
}

// The title is escaped here but the content is inserted as markup, so callers must escape the
// values they put into it. Both are filled in by one arg() call, so a "%1" inside the content is
// not replaced.
QString htmlPage(const QString& title, const QString& content) {
    return QStringLiteral(
               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
               "<title>%1</title></head><body><h3>%1</h3>%2</body></html>")
        .arg(title.toHtmlEscaped(), content);
}

const QString NotRecognised = QStringLiteral("<p>Ваши e-mail и пароль не опознаны.</p>");

// Each line is ended by CRLF, the last one too. An empty list gives an empty text.
QString linesOf(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + CRLF;
    return text;
}

} // namespace

LabHttpServer::LabHttpServer(const LabConfig& config, const QString& storeFolder, const QString& recordFolder,
                             const Misbehaviour& misbehaviour)
    : m_config(config), m_store(storeFolder), m_recordFolder(recordFolder), m_misbehaviour(misbehaviour) {}

bool LabHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Comes before the path check, so requests that this server does not handle are recorded as
    // well.
    record(request, connectionOf(socket));
    const QString path = request.url().path();
    const QString prefix = QStringLiteral("/highvolume/");
    // Returning false makes Qt call missingHandler(), which sends the 404.
    if (!path.startsWith(prefix))
        return false;
    const QString script = path.mid(prefix.size());
    // The first request of a script has count 1, which is what a setting of 1 in hits() refers to.
    ++m_counts[script];
    ++m_total;

    Answer answer;
    bool held = false;
    // Without slowOnly the delay applies to all scripts, otherwise only to requests that hits()
    // selects.
    int delayMs = m_misbehaviour.slowOnly.isEmpty() || hits(m_misbehaviour.slowOnly, script)
                      ? m_misbehaviour.slowMs
                      : 0;
    // The first matching branch wins. None of the faults and canned replies here reaches
    // dispatch(), so such a request opens no order and stores no file.
    if (hits(m_misbehaviour.error500, script)) {
        answer.status = 500;
        answer.reason = "Internal Server Error";
        answer.body = "<html><body>Internal Server Error</body></html>";
    } else if (hits(m_misbehaviour.error401, script)) {
        answer.status = 401;
        answer.reason = "Unauthorized";
        answer.body = AnsiText::toAnsi(QStringLiteral("<html><body>Доступ закрыт: 401</body></html>"));
    } else if (hits(m_misbehaviour.redirect, script)) {
        // A 307 asks the client to repeat the same method and body. Without a target the request
        // is sent back to its own path and query; if the fault is set for the first request only,
        // the repeat is then answered normally.
        answer.status = 307;
        answer.reason = "Temporary Redirect";
        answer.location = m_misbehaviour.redirectTo.isEmpty()
                              ? request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                              : m_misbehaviour.redirectTo;
    } else if (m_misbehaviour.replyFiles.contains(script)) {
        QFile file(m_misbehaviour.replyFiles.value(script));
        if (file.open(QIODevice::ReadOnly))
            answer.body = file.readAll();
    } else {
        Fields fields = ParseQuery(request.url().query(QUrl::FullyEncoded).toLatin1());
        fields += ParseMultipart(request.body(), request.value("Content-Type"));
        answer = dispatch(script, fields);
        // Decided by the fields alone, so a closing photo that was refused is delayed or held just
        // the same.
        if (script == QLatin1String("rcv3.php") && isLast(fields)) {
            delayMs += m_misbehaviour.slowLastMs;
            held = !m_misbehaviour.holdLastUntil.isEmpty();
        }
    }
    // The answer has been worked out by now, so an upload may already be stored although the
    // client gets no reply. True is returned so that Qt does not add a 404.
    if (hits(m_misbehaviour.hangUp, script)) {
        socket->disconnectFromHost();
        return true;
    }
    // Both are settled now, because the counters can move on with other requests while this reply
    // waits. With closeEvery at 3, requests 3, 6 and 9 end their connection.
    const bool cut = hits(m_misbehaviour.drop, script);
    const bool close = m_misbehaviour.closeEvery > 0 && m_total % m_misbehaviour.closeEvery == 0;
    // A held reply ignores delayMs and goes out once the file exists.
    if (held) {
        // Looked for a few times a second: the test that holds the reply says when it may go.
        QPointer<QTcpSocket> guard(socket);
        auto* wait = new QTimer(this);
        connect(wait, &QTimer::timeout, this, [this, wait, guard, answer, cut, close] {
            if (!QFileInfo::exists(m_misbehaviour.holdLastUntil))
                return;
            // The timer cannot be deleted outright inside its own signal. Stopping it as well
            // makes sure that the reply is sent once.
            wait->deleteLater();
            wait->stop();
            if (guard)
                send(guard, answer, cut, close);
        });
        wait->start(50);
    } else if (delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(delayMs, this, [this, guard, answer, cut, close] {
            if (guard)
                send(guard, answer, cut, close);
        });
    } else {
        send(socket, answer, cut, close);
    }
    return true;
}

// Serves paths outside /highvolume/. An unknown script below that prefix gets its 404 from
// dispatch() instead, so it is counted and can be hit by a fault.
void LabHttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    Answer answer;
    answer.status = 404;
    answer.reason = "Not Found";
    answer.body = "Not Found";
    send(socket, answer, false, false);
}

// Script names are compared exactly, including letter case.
LabHttpServer::Answer LabHttpServer::dispatch(const QString& script, const Fields& fields) {
    if (script == QLatin1String("getprintformats_opt.php")) {
        QStringList lines;
        for (const LabConfig::Format& format : m_config.formats)
            lines.append(format.name + QLatin1Char('\t') + format.text);
        return catalog(fields, lines);
    }
    if (script == QLatin1String("getpapertextures_opt.php"))
        return catalog(fields, m_config.papers);
    if (script == QLatin1String("getbill3.php"))
        return bill(fields);
    if (script == QLatin1String("getprice3.php"))
        return priceList(fields);
    if (script == QLatin1String("getfullprice.php"))
        return fullPrice(fields);
    if (script == QLatin1String("places.php"))
        return places(fields);
    if (script == QLatin1String("rcv3.php"))
        return receiveOrder(fields);
    if (script == QLatin1String("rcvdesign.php"))
        return receiveDesign(fields);
    Answer answer;
    answer.status = 404;
    answer.reason = "Not Found";
    answer.body = "Not Found";
    return answer;
}

// The page declares windows-1251, so its text has to go through AnsiText to match.
LabHttpServer::Answer LabHttpServer::htmlAnswer(const QString& title, const QString& content) {
    Answer answer;
    answer.contentType = "text/html; charset=windows-1251";
    answer.body = AnsiText::toAnsi(htmlPage(title, content));
    return answer;
}

// A refused login is not reported as an error: the body just stays empty, which looks the same as
// a list without entries.
LabHttpServer::Answer LabHttpServer::catalog(const Fields& fields, const QStringList& lines) {
    Answer answer;
    if (loggedIn(fields))
        answer.body = AnsiText::toAnsi(linesOf(lines));
    return answer;
}

LabHttpServer::Answer LabHttpServer::bill(const Fields& fields) {
    QString content;
    // The version is checked before the login, so an outdated client with a wrong password is told
    // about the version.
    if (!versionOk(fields)) {
        content = QStringLiteral("<p>Версия программы устарела. Обновите программу.</p>");
    } else if (!loggedIn(fields)) {
        content = NotRecognised;
    } else {
        double total = 0;
        content = QStringLiteral("<table border=\"1\" cellpadding=\"3\"><tr><th>Услуга</th><th>Формат</th>"
                                 "<th>Бумага</th><th>Кол-во</th><th>Цена</th><th>Сумма</th></tr>");
        const QString stat = field(fields, "stat");
        // One line reads service=format=quantity=paper. At a price of 5, a line with quantity 3
        // adds 15.00 to the total. Lines with fewer than four parts are skipped, and a paper name
        // that contains "=" is put together again.
        for (const QString& line : stat.split(CRLF, Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(QLatin1Char('='));
            if (parts.size() < 4)
                continue;
            // Text that is no number counts as 0, so the row is still shown but adds nothing.
            const int qty = parts.at(2).toInt();
            // Looks for the price under the second part first and under the first part if that is
            // not listed. If neither is known the price is 0.
            const double price = m_config.prices.value(parts.at(1), m_config.prices.value(parts.at(0)));
            total += qty * price;
            content +=
                QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>")
                    .arg(parts.at(0).toHtmlEscaped(), parts.at(1).toHtmlEscaped(),
                         parts.mid(3).join(QLatin1Char('=')).toHtmlEscaped(), QString::number(qty),
                         money(price), money(qty * price));
        }
        content += QStringLiteral("</table><p><b>Итого: %1 руб.</b></p>").arg(money(total));
    }
    return htmlAnswer(QStringLiteral("Стоимость заказа"), content);
}

LabHttpServer::Answer LabHttpServer::priceList(const Fields& fields) {
    QString content;
    if (!loggedIn(fields)) {
        content = NotRecognised;
    } else {
        content =
            QStringLiteral("<table border=\"1\" cellpadding=\"3\"><tr><th>Формат</th><th>Цена</th></tr>");
        // Shows the format's text but looks up the price by its name. A format without a price
        // appears as 0.00.
        for (const LabConfig::Format& format : m_config.formats)
            content += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                           .arg(format.text.toHtmlEscaped(), money(m_config.prices.value(format.name)));
        content += QStringLiteral("</table>");
    }
    return htmlAnswer(QStringLiteral("Прайс-лист"), content);
}

LabHttpServer::Answer LabHttpServer::fullPrice(const Fields& fields) {
    Answer answer;
    // Needs both a login and the right version, and leaves the body empty if either fails.
    if (!loggedIn(fields) || !versionOk(fields))
        return answer;
    QStringList lines;
    for (const LabConfig::Product& p : m_config.fullPrice)
        lines.append(p.group + QLatin1Char('\t') + p.product + QLatin1Char('\t') + money(p.price) +
                     QLatin1Char('\t') + QString::number(p.actionId));
    // Joined, so unlike linesOf() there is no CRLF after the last line.
    answer.body = AnsiText::toAnsi(lines.join(CRLF));
    return answer;
}

LabHttpServer::Answer LabHttpServer::places(const Fields& fields) {
    Answer answer;
    if (loggedIn(fields))
        answer.body = AnsiText::toAnsi(linesOf(m_config.places));
    return answer;
}

// A request without a file opens an order; one with a file adds to an order that is already open.
LabHttpServer::Answer LabHttpServer::receiveOrder(const Fields& fields) {
    Answer answer;
    const FormPart* file = filePart(fields);
    if (!file) {
        if (!versionOk(fields)) {
            answer.body = "VERSIONMISSMATCH";
        } else if (!loggedIn(fields)) {
            answer.body = "FAILED";
        } else {
            const QString id = m_store.newOrderId();
            // The reply is the year, a dash, month and day run together, another dash and the id.
            // Uploads are looked up by the bare id in orderid.
            const QString session =
                QDate::currentDate().toString(QStringLiteral("yyyy-MMdd")) + QLatin1Char('-') + id;
            QString note;
            // One name=value line per field. A field that was not sent still gets its line, with
            // nothing after the sign.
            for (const char* name : {"eml", "correct", "coupon", "order1C", "comment", "ship_to"})
                note += QLatin1String(name) + QLatin1Char('=') + field(fields, name) + QLatin1Char('\n');
            QString error;
            m_store.storeFile(id, {}, QStringLiteral("order.info"), note.toUtf8(), &error);
            answer.body = AnsiText::toAnsi(session);
        }
        return answer;
    }

    const QString id = field(fields, "orderid");
    if (!loggedIn(fields) || !m_store.isOpen(id)) {
        answer.body = "FAILED";
        return answer;
    }
    // The path may use either slash. Its first folder is dropped if it repeats the category: path
    // "Cat/Sub" with cat "Cat" leaves only "Sub".
    QStringList folders = field(fields, "path").split(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (!folders.isEmpty() && folders.first() == field(fields, "cat"))
        folders.removeFirst();
    QString error;
    // Has to come before storing, as it also claims the name for this order. A second upload under
    // the same name is answered with 400.
    if (const auto refusal = refusedName(id, file->filename))
        return *refusal;
    if (!m_store.storeFile(id, folders, AnsiText::fromAnsi(file->filename), file->data, &error)) {
        answer.status = 500;
        answer.reason = "Cannot store file";
        return answer;
    }
    // The reply to an upload is the number of bytes received. The closing photo appends its
    // result: for 1000 bytes the lines are 1000, OK and then the message.
    answer = uploadSize(file->data.size());
    if (field(fields, "last") == QLatin1String("1")) {
        m_store.storeFile(id, {}, QStringLiteral("orderstat.info"), field(fields, "orderstat").toUtf8(),
                          &error);
        QString message = m_config.finalMessage;
        // Replaces the message only. The word before it stays OK unless noOk is set too, so the
        // two faults can be combined.
        if (m_misbehaviour.apologise)
            message = QStringLiteral("ИЗВИНИТЕ. Заказ не может быть принят сейчас.") + CRLF +
                      QStringLiteral("Повторите отправку позже.");
        answer.body += AnsiText::toAnsi(
            CRLF + (m_misbehaviour.noOk ? QStringLiteral("ERROR") : QStringLiteral("OK")) + CRLF + message);
    }
    return answer;
}

// Handles three kinds of request in turn: getorderid=1 opens an order and returns the bare id, a
// file is stored in it, and a request with neither confirms it.
LabHttpServer::Answer LabHttpServer::receiveDesign(const Fields& fields) {
    Answer answer;
    if (field(fields, "getorderid") == QLatin1String("1")) {
        if (!versionOk(fields))
            answer.body = "VERSIONMISSMATCH";
        else if (!loggedIn(fields))
            answer.body = "FAILED";
        else
            answer.body = AnsiText::toAnsi(m_store.newOrderId());
        return answer;
    }
    const QString id = field(fields, "orderid");
    if (!loggedIn(fields) || !m_store.isOpen(id)) {
        answer.body = "FAILED";
        return answer;
    }
    QString error;
    if (const FormPart* file = filePart(fields)) {
        if (const auto refusal = refusedName(id, file->filename))
            return *refusal;
        if (!m_store.storeFile(id, {}, AnsiText::fromAnsi(file->filename), file->data, &error)) {
            answer.status = 500;
            answer.reason = "Cannot store file";
            return answer;
        }
        return uploadSize(file->data.size());
    }
    // The field has to be present but may be empty, which field() alone could not tell.
    if (!hasField(fields, "actionid")) {
        answer.body = "FAILED";
        return answer;
    }
    QString note;
    for (const char* name :
         {"eml", "address", "order1C", "clientcomment", "date", "actionid", "price", "qty", "comment"})
        note += QLatin1String(name) + QLatin1Char('=') + field(fields, name) + QLatin1Char('\n');
    m_store.storeFile(id, {}, QStringLiteral("confirm.info"), note.toUtf8(), &error);
    answer.body = AnsiText::toAnsi(QStringLiteral("Спецзаказ № %1 принят. Спасибо!").arg(id));
    return answer;
}

bool LabHttpServer::loggedIn(const Fields& fields) const {
    // refuseLogin turns down even a known account.
    return !m_misbehaviour.refuseLogin && m_config.knows(field(fields, "eml"), field(fields, "pwd"));
}

bool LabHttpServer::versionOk(const Fields& fields) const {
    return !m_misbehaviour.refuseVersion && field(fields, "version") == m_config.version;
}

// A value of 0 strikes each time and n strikes on the n-th request only. A script's own key is
// compared with that script's count and "all" with the total: "rcv3.php" set to 2 hits its second
// request, "all" set to 5 the fifth of any kind. If the script's key does not strike, "all" is
// still tried.
bool LabHttpServer::hits(const QMap<QString, int>& flags, const QString& script) const {
    for (const QString& key : {script, QStringLiteral("all")}) {
        const auto it = flags.find(key);
        if (it == flags.end())
            continue;
        const int count = key == script ? m_counts.value(script) : m_total;
        if (it.value() == 0 || it.value() == count)
            return true;
    }
    return false;
}

// Returns the 400 answer for a name that cannot be used, or nothing if the upload may go on.
// Claiming the name is a side effect and comes last in the chain, so a name refused for its
// characters is not claimed.
std::optional<LabHttpServer::Answer> LabHttpServer::refusedName(const QString& orderId,
                                                                const QByteArray& filename) {
    QByteArray why;
    if (!bareName(filename))
        why = "File name holds a folder";
    else if (filename.contains('\x1A'))
        why = "File name holds byte 0x1A";
    else if (!m_store.claimName(orderId, AnsiText::fromAnsi(filename)))
        why = "File name already used in this order";
    if (why.isEmpty())
        return std::nullopt;
    Answer answer;
    answer.status = 400;
    answer.reason = "Bad Request";
    answer.body = why;
    return answer;
}

// Counts the uploads of orders and designs together. wrongSizeUpload 0 falsifies each size and n
// only the n-th: with 2, a second upload of 1000 bytes is reported as 1001. A number that no
// upload reaches, such as -1, leaves all sizes true.
LabHttpServer::Answer LabHttpServer::uploadSize(qint64 size) {
    ++m_uploads;
    const int wrong = m_misbehaviour.wrongSizeUpload;
    if (wrong == 0 || wrong == m_uploads)
        ++size;
    Answer answer;
    answer.body = QByteArray::number(size);
    return answer;
}

// The number is kept on the socket itself, so requests that arrive over one kept-alive connection
// share it. The .conn files thus show whether the client reused its connection.
int LabHttpServer::connectionOf(QTcpSocket* socket) {
    const char* const key = "labConnection";
    if (!socket->property(key).isValid())
        socket->setProperty(key, ++m_connections);
    return socket->property(key).toInt();
}

void LabHttpServer::record(const QHttpServerRequest& request, int connection) {
    if (m_recordFolder.isEmpty())
        return;
    // The first request gets 0001. The number is used up even if the files cannot be opened.
    const QString base = m_recordFolder + QStringLiteral("/%1").arg(++m_recorded, 4, 10, QLatin1Char('0'));
    QByteArray head = methodName(request.method()) + ' ' +
                      request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + "\r\n";
    for (const auto& header : request.headers())
        head += header.first + ": " + header.second + "\r\n";
    // QSaveFile writes under a temporary name and renames on commit, so half-written files do not
    // appear under the final names. If one of the three fails to open, none is committed.
    QSaveFile headFile(base + QStringLiteral(".head"));
    QSaveFile bodyFile(base + QStringLiteral(".body"));
    QSaveFile connectionFile(base + QStringLiteral(".conn"));
    if (headFile.open(QIODevice::WriteOnly) && bodyFile.open(QIODevice::WriteOnly) &&
        connectionFile.open(QIODevice::WriteOnly)) {
        headFile.write(head);
        bodyFile.write(request.body());
        connectionFile.write(QByteArray::number(connection));
        // The head last: a test that sees the head finds the rest complete.
        bodyFile.commit();
        connectionFile.commit();
        headFile.commit();
    }
}

// A cut reply is still announced with its normal status, so only the missing bytes reveal it to
// the client.
void LabHttpServer::send(QTcpSocket* socket, const Answer& answer, bool cut, bool close) {
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason + "\r\n";
    reply += "Content-Type: " + answer.contentType + "\r\n";
    if (!answer.location.isEmpty())
        reply += "Location: " + answer.location + "\r\n";
    if (!cut) {
        reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
        socket->write(reply + answer.body);
        // Unannounced, as a server whose keep-alive time ran out would.
        if (close)
            socket->disconnectFromHost();
        return;
    }
    // Promise more than will come, deliver half of the body, and hang up.
    reply += "Content-Length: " + QByteArray::number(answer.body.size() + 1) + "\r\n\r\n";
    socket->write(reply + answer.body.left(answer.body.size() / 2));
    // Pushes out what was written before the connection is closed, so that the client gets the
    // start of the reply.
    socket->flush();
    socket->disconnectFromHost();
}
