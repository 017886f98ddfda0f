// Order upload against curl, side by side in one run.
//
// Makes an order of PHOTOS entries of KB kilobytes each (noise, so nothing compresses), sends it
// once with `pravix-cli send` to the reference lab server started with --record, and keeps the
// recorded requests (bill, places, opening, every photo). Then, in turn, ROUNDS times:
//   A: `pravix-cli send` of the same order to a fresh lab server;
//   B: one curl process posting the very same recorded request bodies, one after another, with
//      the same content type, to a fresh lab server;
// and prints each pair's times, the median of curl time / client time (the client's share of
// curl's throughput: 1.0 is as fast as curl) with its range. The same pairs run again through a
// relay that makes a line of 100 Mbit/s with a 40 ms round trip (and a round trip more for each
// new connection), where a connection per photo would show; then the client's peak memory. Then
// it sends the order ROUNDS times more in this process, as the window does, over a line of
// 20 MiB/s (a relay in the benchmark; the upload lasts seconds, as over a real line, instead of a
// fraction of one), and prints how far the upload panel's time left was from the time the
// transfer really still took when the panel's bar stood at 10, 25, 50 and 75 % of the photos
// (median and worst of the rounds). With "loopback" as fourth argument only the loopback pairs run.
// Usage: bench_upload [PHOTOS] [KB] [ROUNDS] [loopback]   (default 100 500 5)
#include "CliBench.h"
#include "common/Dialogs.h"
#include "imaging/Fingerprint.h"
#include "lab/Upload.h"
#include "order/DPOFU.h"
#include "order/OrderOps.h"
#include "order/Repeats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <list>
#include <optional>

#ifndef PRAVIX_LABSERVER_BIN
#error "bench_upload needs the labserver target"
#endif

namespace {

QTextStream out(stdout);

using bench::cliPath;
using bench::fail;
using bench::Lab;

// The lab server's arguments for a store of received orders (and a record of their bodies).
QStringList storeArgs(const QString& store, const QString& record = {}) {
    QStringList args{QStringLiteral("--store"), store};
    if (!record.isEmpty())
        args << QStringLiteral("--record") << record;
    return args;
}

// A line of limited speed on loopback: what the client sends reaches the lab at bytesPerSecond at
// most, and each way takes half of roundTripMs; a new connection carries nothing before a round
// trip has passed (its handshake). TCP's slow start is not imitated. Its own thread keeps it
// going while the client waits.
class SlowLine : public QThread {
public:
    SlowLine(const QString& lab, qint64 bytesPerSecond, int roundTripMs = 0)
        : m_labPort(quint16(lab.section(QLatin1Char(':'), 1).toUInt())), m_rate(bytesPerSecond),
          m_oneWayNs(qint64(roundTripMs) * 500000) {
        start();
        m_ready.acquire();
    }
    ~SlowLine() override {
        quit();
        wait();
    }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

protected:
    void run() override {
        constexpr qint64 Buffer = 64 * 1024;
        // Blocks on their way, each with the time it arrives at the other end.
        struct Link {
            QPointer<QTcpSocket> in;
            QPointer<QTcpSocket> out;
            qint64 openAt = 0;
            bool labClosed = false;
            std::deque<std::pair<qint64, QByteArray>> up;
            std::deque<std::pair<qint64, QByteArray>> down;
        };
        std::list<Link> links;
        QElapsedTimer clock;
        clock.start();
        // After the links: the sockets it owns go first.
        QTcpServer listener;
        if (!listener.listen(QHostAddress::LocalHost, 0))
            fail(QStringLiteral("the slow line cannot listen"));
        m_port = listener.serverPort();
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            while (QTcpSocket* in = listener.nextPendingConnection()) {
                // Small buffers, so the client's socket fills as it would in front of a slow line.
                in->setReadBufferSize(Buffer);
                in->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(Buffer));
                auto* out = new QTcpSocket(in);
                out->connectToHost(QHostAddress::LocalHost, m_labPort);
                Link& link = links.emplace_back();
                link.in = in;
                link.out = out;
                link.openAt = clock.nsecsElapsed() + 2 * m_oneWayNs;
                QObject::connect(out, &QTcpSocket::readyRead, in, [&link, out, &clock, this] {
                    link.down.emplace_back(clock.nsecsElapsed() + m_oneWayNs, out->readAll());
                });
                QObject::connect(out, &QTcpSocket::disconnected, in, [&link] { link.labClosed = true; });
                QObject::connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
            }
        });
        double allowance = 0;
        qint64 last = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            const qint64 now = clock.nsecsElapsed();
            // A late tick keeps what it was owed: the line stays steady under a busy machine.
            allowance = std::min(allowance + m_rate * (now - last) / 1e9, m_rate * 0.01);
            last = now;
            for (Link& link : links) {
                if (!link.in || !link.out)
                    continue;
                while (!link.down.empty() && link.down.front().first <= now) {
                    link.in->write(link.down.front().second);
                    link.down.pop_front();
                }
                if (link.labClosed && link.down.empty()) {
                    link.in->disconnectFromHost();
                    continue;
                }
                if (link.out->state() != QAbstractSocket::ConnectedState)
                    continue;
                while (!link.up.empty() && link.up.front().first <= now) {
                    link.out->write(link.up.front().second);
                    link.up.pop_front();
                }
                if (now < link.openAt || allowance < 1)
                    continue;
                QByteArray block = link.in->read(std::min(qint64(allowance), Buffer));
                allowance -= double(block.size());
                if (!block.isEmpty())
                    link.up.emplace_back(now + m_oneWayNs, std::move(block));
            }
        });
        tick.start(1);
        m_ready.release();
        exec();
    }

private:
    quint16 m_labPort;
    qint64 m_rate;
    qint64 m_oneWayNs;
    quint16 m_port = 0;
    QSemaphore m_ready;
};

// Runs a program to its end; returns seconds, and the peak resident memory seen (KiB) by polling
// /proc while it runs.
double run(QProcess& process, const QString& program, const QStringList& args, long* peakKiB = nullptr) {
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    if (!process.waitForStarted())
        fail(program + QStringLiteral(" did not start"));
    long peak = 0;
    const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
    while (!process.waitForFinished(peakKiB ? 20 : 100)) {
        if (!peakKiB)
            continue;
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                peak = std::max(peak, line.mid(6).trimmed().split(' ').value(0).toLong());
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError()));
    if (peakKiB)
        *peakKiB = peak;
    return seconds;
}

void makeOrder(const QString& folder, int photos, int kb) {
    QDir().mkpath(folder);
    QRandomGenerator random(7);
    for (int i = 0; i < photos; ++i) {
        const QString base = folder + QString::asprintf("/IMG_%04d", i);
        QByteArray data(kb * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        QFile pic(base + QStringLiteral(".pic"));
        if (!pic.open(QIODevice::WriteOnly) || pic.write(data) != data.size())
            fail(QStringLiteral("cannot write the order"));
        // A thumbnail and fingerprint as preparation leaves them, each picture its own, so the
        // send's checks before the first request cost what they cost for a customer's order.
        QImage thumbnail(200, 133, QImage::Format_RGB32);
        for (int y = 0; y < thumbnail.height(); ++y)
            for (int x = 0; x < thumbnail.width(); ++x)
                thumbnail.setPixelColor(
                    x, y,
                    QColor::fromHsv((i * 37 + x / (3 + i % 7) * 29 + y / (4 + i % 5) * 53) % 360, 160, 220));
        if (!thumbnail.save(base + QStringLiteral(".jm"), "JPG", 98))
            fail(QStringLiteral("cannot write the order"));
        WriteEntryFingerprint(base + QStringLiteral(".jm"), PictureFingerprint(thumbnail));
        TDPOF record;
        record.setQty(1 + i % 3);
        record.setPaperFormat(QStringLiteral("10x15"));
        record.setPaperTexture(QStringLiteral("Глянец"));
        record.SaveToFile(base + QStringLiteral(".jm.dpof"));
    }
}

void copyFolder(const QString& from, const QString& to) {
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            fail(QStringLiteral("cannot copy the order"));
}

// One curl process, the recorded requests in their order; "SERVER" stands for the lab's address.
QStringList curlArguments(const QString& record) {
    QStringList args;
    const QStringList heads = QDir(record).entryList({QStringLiteral("*.head")}, QDir::Files, QDir::Name);
    for (const QString& name : heads) {
        QFile head(record + QLatin1Char('/') + name);
        head.open(QIODevice::ReadOnly);
        const QList<QByteArray> lines = head.readAll().split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (!args.isEmpty())
            args << QStringLiteral("--next");
        args << QStringLiteral("-s") << QStringLiteral("-o") << QStringLiteral("/dev/null");
        if (first.value(0) == "POST") {
            QByteArray type;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("content-type:"))
                    type = line.mid(13).trimmed();
            // The program sends no Expect header either; curl would wait for a 100 otherwise.
            args << QStringLiteral("-H") << QStringLiteral("Expect:") << QStringLiteral("-H")
                 << QStringLiteral("Content-Type: ") + QString::fromLatin1(type)
                 << QStringLiteral("--data-binary")
                 << QLatin1Char('@') + record + QLatin1Char('/') + name.chopped(5) + QStringLiteral(".body");
        }
        args << QStringLiteral("http://SERVER") + QString::fromLatin1(first.value(1));
    }
    return args;
}

// No message boxes in a benchmark: a refusal ends it.
class QuietDialogs : public DialogHandler {
public:
    int confirm(const QString&) override { return mrYes; }
    void showError(const QString& message) override { fail(message); }
    void showInfo(const QString&) override {}
    QString getInputString(const QString&, const QString&, const QString& text, bool) override {
        return text;
    }
};

// Follows an upload as the window's panel does and keeps what its time left said when.
class EstimateUi : public SendOrderUi {
public:
    struct Sample {
        double seconds;
        int photo; // photos answered: the panel's bar
        double secondsLeft;
    };

    EstimateUi() { m_clock.start(); }
    int showBill(const QByteArray&, bool) override { return BillSend; }
    bool askOrder(TOrderChoices& choices) override {
        choices.place = QStringLiteral("На дом");
        return true;
    }
    void uploadStarted(const QString&) override {}
    void setLabels(const QString&, const QString& status) override {
        m_closing = m_closing || status == UploadText::Closing;
    }
    void progress(const TUploadProgress& progress) override {
        // The report after the lab's answer to the last photo ends the transfer; what follows
        // (the order cleared, the history written) is no longer the line's time.
        if (m_closing && m_end == 0)
            m_end = m_clock.nsecsElapsed() / 1e9;
        m_photos = progress.photos;
        m_samples.append({m_clock.nsecsElapsed() / 1e9, progress.photo, progress.secondsLeft});
    }
    void uploadFinished() override {}

    // (shown − true) / true of the time left at the first report with share of the photos
    // answered, where the panel's bar stands at share. (Bytes handed to the socket run ahead of
    // the line by what the system buffers, so they are no measure of how far the order is.)
    double error(double share) const {
        for (const Sample& sample : m_samples)
            if (sample.photo >= share * m_photos) {
                const double truth = m_end - sample.seconds;
                return sample.secondsLeft < 0 ? qQNaN() : (sample.secondsLeft - truth) / truth;
            }
        return qQNaN();
    }

private:
    QElapsedTimer m_clock;
    QList<Sample> m_samples;
    int m_photos = 0;
    bool m_closing = false;
    double m_end = 0;
};

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int photos = args.value(1, QStringLiteral("100")).toInt();
    const int kb = args.value(2, QStringLiteral("500")).toInt();
    const int rounds = args.value(3, QStringLiteral("5")).toInt();
    const bool loopbackOnly = args.value(4) == QLatin1String("loopback");
    if (photos < 1 || kb < 1 || rounds < 1 || (args.size() > 4 && !loopbackOnly))
        fail(QStringLiteral("usage: bench_upload [PHOTOS] [KB] [ROUNDS] [loopback]"));

    QTemporaryDir work;
    const QString root = work.path();
    bench::makeSandbox(root);
    const QString order = root + QStringLiteral("/data/pravix_opt/order");
    const QString pristine = root + QStringLiteral("/pristine");
    makeOrder(pristine, photos, kb);

    const QString sent = root + QStringLiteral("/data/pravix_opt/sent");
    const auto send = [&](const QString& server, long* peak) {
        copyFolder(pristine, order);
        QProcess cli;
        const double seconds = run(cli, cliPath(),
                                   {QStringLiteral("send"), QStringLiteral("--server"), server,
                                    QStringLiteral("--place"), QStringLiteral("На дом")},
                                   peak);
        // The sent photos are deleted after the client has answered. Untimed, but waited for, so
        // the deletion does not slow curl's turn that follows.
        QElapsedTimer deleting;
        deleting.start();
        while (!QDir(sent).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty() &&
               deleting.elapsed() < 30'000)
            QThread::msleep(5);
        return seconds;
    };
    const QString record = root + QStringLiteral("/record");
    QDir().mkpath(record);
    {
        Lab lab(storeArgs(root + QStringLiteral("/store-record"), record));
        send(lab.server(), nullptr);
    }
    const QStringList curlTemplate = curlArguments(record);

    out << "order: " << photos << " photos of " << kb << " KB; " << rounds << " pairs on each line\n";
    long peak = 0;
    // Pairs of the client and curl over one kind of line (rate 0: straight to the lab on loopback).
    const auto comparePairs = [&](const QString& title, qint64 rate, int roundTripMs) {
        out << title << "\npair\tpravix-cli s\tcurl s\tcurl/pravix-cli\n";
        QList<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            double client = 0;
            {
                Lab lab(storeArgs(root + QStringLiteral("/store-a%1-%2").arg(rate).arg(round)));
                std::optional<SlowLine> line;
                if (rate > 0)
                    line.emplace(lab.server(), rate, roundTripMs);
                long roundPeak = 0;
                client = send(line ? line->server() : lab.server(), &roundPeak);
                peak = std::max(peak, roundPeak);
            }
            double curl = 0;
            {
                Lab lab(storeArgs(root + QStringLiteral("/store-b%1-%2").arg(rate).arg(round)));
                std::optional<SlowLine> line;
                if (rate > 0)
                    line.emplace(lab.server(), rate, roundTripMs);
                QStringList curlArgs = curlTemplate;
                for (QString& arg : curlArgs)
                    arg.replace(QStringLiteral("http://SERVER"),
                                QStringLiteral("http://") + (line ? line->server() : lab.server()));
                QProcess process;
                curl = run(process, QStringLiteral("curl"), curlArgs);
            }
            ratios << curl / client;
            out << round + 1 << '\t' << QString::number(client, 'f', 3) << '\t'
                << QString::number(curl, 'f', 3) << '\t' << QString::number(curl / client, 'f', 2)
                << Qt::endl;
        }
        out << "pravix-cli throughput / curl's: median " << QString::number(median(ratios), 'f', 2)
            << " (range " << QString::number(*std::min_element(ratios.begin(), ratios.end()), 'f', 2) << "-"
            << QString::number(*std::max_element(ratios.begin(), ratios.end()), 'f', 2) << ")" << Qt::endl;
    };
    comparePairs(QStringLiteral("loopback"), 0, 0);
    if (loopbackOnly)
        return 0;
    // A good office line: 100 Mbit/s, 40 ms there and back.
    comparePairs(QStringLiteral("line of 100 Mbit/s with a 40 ms round trip"), 100'000'000 / 8, 40);
    out << "pravix-cli peak memory: " << QString::number(peak / 1024.0, 'f', 1) << " MiB" << Qt::endl;

    // Fast enough to be a good line, slow enough that the line and not the machine sets the pace.
    constexpr qint64 LineBytesPerSecond = 20 * 1024 * 1024;
    const QList<double> shares{0.10, 0.25, 0.50, 0.75};
    QList<QList<double>> errors(shares.size());
    TLabAccess access;
    access.user = {QStringLiteral("ООО Фото"),         QStringLiteral("ул. Мира, 5"),  QString(), QString(),
                   QStringLiteral("demo@example.com"), QStringLiteral("demo-password")};
    QuietDialogs quiet;
    SetDialogHandler(&quiet);
    for (int round = 0; round < rounds; ++round) {
        Lab lab(storeArgs(root + QStringLiteral("/store-e%1").arg(round)));
        const SlowLine line(lab.server(), LineBytesPerSecond);
        copyFolder(pristine, order);
        access.server = line.server();
        EstimateUi ui;
        SendOrder flow(access, QString(), ui);
        if (!flow.run(order, ListOrder(order)).completed())
            fail(QStringLiteral("the in-process send failed"));
        for (qsizetype i = 0; i < shares.size(); ++i)
            errors[i] << std::abs(ui.error(shares.at(i)));
    }
    out << "time left shown against the true one, error when the bar is at\tmedian\tworst\n";
    for (qsizetype i = 0; i < shares.size(); ++i)
        out << QString::number(shares.at(i) * 100, 'f', 0) << " % of the photos answered\t"
            << QString::number(median(errors.at(i)) * 100, 'f', 1) << " %\t"
            << QString::number(*std::max_element(errors.at(i).begin(), errors.at(i).end()) * 100, 'f', 1)
            << " %\n";
    out.flush();
    return 0;
}
