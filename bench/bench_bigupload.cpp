// The client's peak memory for big uploads: an order of 1 GiB and a special order with a 2 GiB file.
//
// Both are sent by `pravix-cli` under /usr/bin/time, which reports the process's peak resident
// memory (the kernel's high-water mark, not a sample). Each is sent once more at a hundredth of the
// size, so the figures show whether memory grows with what is sent.
//   order: PHOTOS print files of 10 MiB each to the reference lab server (without --store it checks
//          and counts every file but keeps none on disk; the client checks each size it reports);
//   special order: one file to a sink in this process that answers the four steps of a special
//          order and reads the file part as it arrives, without keeping it: its length and SHA-256
//          are compared with the file's own.
// The print files are sparse (a block of noise every 64 MiB over holes), so neither the order nor
// the special-order file takes room on the disk.
// Then the order is sent again and interrupted with Ctrl+C (SIGINT) at moments during its upload:
// how long the client takes to end each time.
// Usage: bench_bigupload [PHOTOS] [SPECIAL_MIB]   (default 100 2048)
#include "CliBench.h"
#include "common/AnsiText.h"
#include "order/DPOFU.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <csignal>
#include <memory>

#ifndef PRAVIX_LABSERVER_BIN
#error "bench_bigupload needs the labserver target"
#endif

namespace {

constexpr qint64 MiB = 1024 * 1024;

QTextStream out(stdout);

using bench::cliPath;
using bench::fail;

// A file of size bytes that takes almost no disk: 4 KiB of noise every 64 MiB (so a block sent
// twice or out of place changes its checksum), holes between.
void makeSparseFile(const QString& path, qint64 size, quint32 seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size))
        fail(QStringLiteral("cannot make ") + path);
    QRandomGenerator random(seed);
    QByteArray noise(4096, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += 64 * MiB) {
        random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        file.seek(at);
        file.write(noise.constData(), std::min<qint64>(noise.size(), size - at));
    }
}

QByteArray sha256Of(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        fail(QStringLiteral("cannot read ") + path);
    return hash.result().toHex();
}

// Runs pravix-cli with args to its successful end; returns its peak resident memory in KiB.
long peakOf(const QStringList& args) {
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("time"));
    QProcess process;
    process.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("%M"),
                                                               QStringLiteral("-o"), report, cliPath()} +
                                                       args);
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        fail(QStringLiteral("/usr/bin/time did not run"));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("pravix-cli %1 failed: %2")
                 .arg(args.value(0), QString::fromUtf8(process.readAllStandardError())));
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("no report from /usr/bin/time"));
    return file.readAll().trimmed().split('\n').last().toLong();
}

QString mib(long kib) {
    return QString::number(kib / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

// One multipart body read as it arrives: fields are kept, the file part only counted and hashed.
class StreamedForm {
public:
    explicit StreamedForm(const QByteArray& contentType) {
        const qsizetype at = contentType.indexOf("boundary=");
        if (at >= 0)
            m_delimiter = "\r\n--" + contentType.mid(at + 9).trimmed();
        // The first delimiter line has no line end before it.
        m_pending = "\r\n";
    }

    void add(const QByteArray& data) {
        m_pending += data;
        if (m_delimiter.isEmpty()) {
            m_pending.clear();
            return;
        }
        for (;;) {
            if (m_state == State::Headers) {
                const qsizetype end = m_pending.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray headers = m_pending.left(end);
                m_name = quoted(headers, "name");
                m_isFile = headers.contains("filename=\"");
                if (m_isFile)
                    m_fileName = quoted(headers, "filename");
                m_pending.remove(0, end + 4);
                m_state = State::Data;
            }
            if (m_state == State::AfterDelimiter) {
                if (m_pending.size() < 2)
                    return;
                m_state = m_pending.startsWith("--") ? State::Done : State::Headers;
                m_pending.remove(0, 2);
                if (m_state == State::Done) {
                    m_pending.clear();
                    return;
                }
                continue;
            }
            if (m_state == State::Done) {
                m_pending.clear();
                return;
            }
            const qsizetype next = m_pending.indexOf(m_delimiter);
            // Short of a delimiter, all but what could be its beginning is the part's.
            const qsizetype take =
                next >= 0 ? next : std::max<qsizetype>(0, m_pending.size() - m_delimiter.size());
            consume(QByteArrayView(m_pending).first(take));
            m_pending.remove(0, take);
            if (next < 0)
                return;
            m_pending.remove(0, m_delimiter.size());
            if (m_state == State::Data && !m_isFile)
                fields.insert(m_name, m_value);
            m_value.clear();
            m_state = State::AfterDelimiter;
        }
    }

    QHash<QByteArray, QByteArray> fields;
    bool hasFile = false;
    QByteArray fileName;
    qint64 fileSize = 0;
    QCryptographicHash fileHash{QCryptographicHash::Sha256};

private:
    enum class State { Preamble, Headers, Data, AfterDelimiter, Done };

    static QByteArray quoted(const QByteArray& headers, const QByteArray& key) {
        const QByteArray needle = "; " + key + "=\"";
        const qsizetype at = headers.indexOf(needle);
        if (at < 0)
            return {};
        const qsizetype start = at + needle.size();
        return headers.mid(start, headers.indexOf('"', start) - start);
    }

    void consume(QByteArrayView data) {
        if (m_state != State::Data)
            return;
        if (!m_isFile) {
            m_value += data;
            return;
        }
        hasFile = true;
        fileName = m_fileName;
        fileSize += data.size();
        fileHash.addData(data);
    }

    QByteArray m_delimiter;
    QByteArray m_pending;
    State m_state = State::Preamble;
    QByteArray m_name;
    QByteArray m_fileName;
    QByteArray m_value;
    bool m_isFile = false;
};

// The lab's side of a special order, on loopback in a thread of its own: the price list, the
// places, the order number, every file (its reply the byte count, as the lab's) and the
// confirmation. Keep-alive HTTP/1.1 with a Content-Length on every request, as the client sends.
class SpecialOrderSink : public QThread {
public:
    struct Received {
        QByteArray name;
        qint64 size = 0;
        QByteArray sha256;
    };

    SpecialOrderSink() {
        start();
        m_ready.acquire();
    }
    ~SpecialOrderSink() override {
        quit();
        wait();
    }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // The files received, once the client has ended.
    QList<Received> files() const { return m_files; }

protected:
    void run() override {
        QTcpServer listener;
        if (!listener.listen(QHostAddress::LocalHost, 0))
            fail(QStringLiteral("the sink cannot listen"));
        m_port = listener.serverPort();
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            while (QTcpSocket* socket = listener.nextPendingConnection()) {
                // The client waits on the socket rather than the sink's memory filling up.
                socket->setReadBufferSize(MiB);
                auto request = std::make_shared<Request>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, request] { serve(socket, *request); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_ready.release();
        exec();
    }

private:
    struct Request {
        QByteArray head;
        QByteArray path;
        qint64 left = -1; // body bytes still to come; -1 while the head is read
        std::unique_ptr<StreamedForm> form;
    };

    void serve(QTcpSocket* socket, Request& request) {
        while (socket->bytesAvailable() > 0) {
            if (request.left < 0) {
                request.head += socket->read(64 * 1024);
                const qsizetype end = request.head.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                QByteArray body = request.head.mid(end + 4);
                const QList<QByteArray> lines = request.head.left(end).split('\n');
                request.path = lines.value(0).split(' ').value(1);
                request.path.truncate(request.path.indexOf('?') < 0 ? request.path.size()
                                                                    : request.path.indexOf('?'));
                QByteArray type;
                request.left = 0;
                for (const QByteArray& line : lines) {
                    const QByteArray lower = line.toLower();
                    if (lower.startsWith("content-length:"))
                        request.left = line.mid(15).trimmed().toLongLong();
                    else if (lower.startsWith("content-type:"))
                        type = line.mid(13).trimmed();
                }
                request.form = std::make_unique<StreamedForm>(type);
                request.head.clear();
                request.left -= body.size();
                request.form->add(body);
            } else {
                const QByteArray block = socket->read(std::min<qint64>(request.left, 256 * 1024));
                request.left -= block.size();
                request.form->add(block);
            }
            if (request.left == 0) {
                socket->write(answer(request));
                request = Request();
            }
        }
    }

    QByteArray answer(const Request& request) {
        QByteArray body;
        const StreamedForm& form = *request.form;
        if (request.path.endsWith("/getfullprice.php")) {
            body = AnsiText::toAnsi(QStringLiteral("Календари\tНастенный\t100.00\t7"));
        } else if (request.path.endsWith("/places.php")) {
            body = AnsiText::toAnsi(QStringLiteral("На дом\r\n"));
        } else if (request.path.endsWith("/rcvdesign.php") && form.fields.value("getorderid") == "1") {
            body = "77";
        } else if (request.path.endsWith("/rcvdesign.php") && form.hasFile) {
            m_files.append({form.fileName, form.fileSize, form.fileHash.result().toHex()});
            body = QByteArray::number(form.fileSize);
        } else if (request.path.endsWith("/rcvdesign.php")) {
            body = AnsiText::toAnsi(QStringLiteral("Спецзаказ № 77 принят. Спасибо!"));
        }
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=windows-1251\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    quint16 m_port = 0;
    QSemaphore m_ready;
    QList<Received> m_files;
};

// An order of photos print files of mib MiB each in folder, as the preparation leaves it.
void makeOrder(const QString& folder, int photos, qint64 mib) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < photos; ++i) {
        const QString base = folder + QString::asprintf("/IMG_%04d", i);
        makeSparseFile(base + QStringLiteral(".pic"), mib * MiB, quint32(i + 1));
        QFile jm(base + QStringLiteral(".jm"));
        if (!jm.open(QIODevice::WriteOnly) || jm.write("thumbnail") <= 0)
            fail(QStringLiteral("cannot write the order"));
        TDPOF record;
        record.setQty(1);
        record.setPaperFormat(QStringLiteral("10x15"));
        record.setPaperTexture(QStringLiteral("Глянец"));
        record.SaveToFile(base + QStringLiteral(".jm.dpof"));
    }
}

// Sends an order of photos print files of 10 MiB to a fresh lab server; the client's peak.
long orderPeak(const QString& order, int photos) {
    makeOrder(order, photos, 10);
    const bench::Lab lab;
    const long peak = peakOf({QStringLiteral("send"), QStringLiteral("--server"), lab.server(),
                              QStringLiteral("--place"), QStringLiteral("На дом")});
    if (!QDir(order).entryList({QStringLiteral("*.pic")}, QDir::Files).isEmpty())
        fail(QStringLiteral("the order was not cleared after it was sent"));
    return peak;
}

// Sends a special order with one file of size bytes to the sink; the client's peak. Fails unless
// the sink received the file whole and unchanged.
long specialOrderPeak(const QString& path, qint64 size) {
    makeSparseFile(path, size, 99);
    const QByteArray expected = sha256Of(path);
    const SpecialOrderSink sink;
    const long peak =
        peakOf({QStringLiteral("design"), QStringLiteral("--server"), sink.server(),
                QStringLiteral("--group"), QStringLiteral("Календари"), QStringLiteral("--product"),
                QStringLiteral("Настенный"), QStringLiteral("--place"), QStringLiteral("На дом"),
                QStringLiteral("--comment"), QStringLiteral("Один большой файл"), path});
    const QList<SpecialOrderSink::Received> files = sink.files();
    // The description goes first as a file of its own; the customer's file is the last.
    if (files.size() != 2 || files.last().size != size || files.last().sha256 != expected)
        fail(QStringLiteral("the sink did not receive the file whole: %1 bytes, SHA-256 %2")
                 .arg(files.isEmpty() ? 0 : files.last().size)
                 .arg(QString::fromLatin1(files.isEmpty() ? QByteArray() : files.last().sha256)));
    QFile::remove(path);
    return peak;
}

// Starts a send of the order of photos print files of 10 MiB to a fresh lab server, interrupts it
// (SIGINT, as Ctrl+C) after each of the moments in ms, and gives how long each took to end, in
// ms. Fails if a send had ended before it was interrupted, or if the interrupted send took a
// photo out of the order (only the lab's final answer may).
QList<double> interruptTimes(const QString& order, int photos, const QList<int>& moments) {
    QList<double> times;
    for (const int moment : moments) {
        makeOrder(order, photos, 10);
        const bench::Lab lab;
        QProcess send;
        send.start(cliPath(), {QStringLiteral("send"), QStringLiteral("--server"), lab.server(),
                               QStringLiteral("--place"), QStringLiteral("На дом")});
        if (!send.waitForStarted())
            fail(QStringLiteral("pravix-cli send did not start"));
        QThread::msleep(moment);
        if (send.state() != QProcess::Running)
            fail(QStringLiteral("the send ended before %1 ms: make the order bigger").arg(moment));
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(send.processId()), SIGINT);
        if (!send.waitForFinished(60000))
            fail(QStringLiteral("the send did not end after Ctrl+C"));
        times << ending.nsecsElapsed() / 1e6;
        if (QDir(order).entryList({QStringLiteral("*.pic")}, QDir::Files).size() != photos)
            fail(QStringLiteral("an interrupted send took photos out of the order"));
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int photos = args.value(1, QStringLiteral("100")).toInt();
    const qint64 specialMiB = args.value(2, QStringLiteral("2048")).toLongLong();
    if (photos < 1 || specialMiB < 1)
        fail(QStringLiteral("usage: bench_bigupload [PHOTOS] [SPECIAL_MIB]"));

    QTemporaryDir work;
    const QString root = work.path();
    bench::makeSandbox(root);

    const QString order = root + QStringLiteral("/data/pravix_opt/order");
    out << "pravix-cli peak resident memory (/usr/bin/time)\n";
    const long smallOrder = orderPeak(order, 1);
    out << "order of 1 photo of 10 MiB:\t" << mib(smallOrder) << Qt::endl;
    const long bigOrder = orderPeak(order, photos);
    out << "order of " << photos << " photos of 10 MiB (" << photos * 10 << " MiB):\t" << mib(bigOrder)
        << Qt::endl;

    const QList<double> interrupted = interruptTimes(order, photos, {300, 700, 1100, 1500, 1900});
    out << "order of " << photos << " photos, Ctrl+C during the upload at 0.3-1.9 s: ended after";
    for (const double ms : interrupted)
        out << ' ' << QString::number(ms, 'f', 0);
    out << " ms" << Qt::endl;

    const QString special = root + QStringLiteral("/special.tif");
    const qint64 smallMiB = std::max<qint64>(1, specialMiB / 100);
    const long smallSpecial = specialOrderPeak(special, smallMiB * MiB);
    out << "special order, one file of " << smallMiB << " MiB:\t" << mib(smallSpecial) << Qt::endl;
    const long bigSpecial = specialOrderPeak(special, specialMiB * MiB);
    out << "special order, one file of " << specialMiB << " MiB (received whole, SHA-256 matches):\t"
        << mib(bigSpecial) << Qt::endl;
    return 0;
}
