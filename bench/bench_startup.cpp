// Start-up with a big order: the time from the process start to the main window drawn and to its
// first screen of thumbnails drawn. Real program code, real lab server on loopback (the catalog
// is fetched at start), real order files.
//
//   bench_startup [--entries N] [--runs R] [--labserver BIN]
//       writes an order of N entries (default 1000) once into /tmp/pravix-bench/grid-N, starts the
//       lab server, then starts this program R times (default 5) as a fresh process that does what
//       pravix_opt's main does with that order; each child reports when the window and when its
//       first screen of thumbnails were painted, and the parent times it from the process start.
//
// Limit: first screen of thumbnails drawn within 1 s of the process start.

#include "OrderFixture.h"
#include "app/Startup.h"
#include "app/gui/MainU.h"
#include "common/gui/Translations.h"
#include "common/gui/WidgetDialogs.h"
#include "views/Thumbnail.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// Told when the window is painted, and when a paint finds every cell of the first screen with
// its thumbnail.
class FirstScreenWatch : public QObject {
public:
    FirstScreenWatch(TMainForm& form) : m_form(form) {
        form.installEventFilter(this);
        form.OrderView->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Paint)
            return false;
        if (watched == &m_form && !m_windowShown) {
            m_windowShown = true;
            QTimer::singleShot(0, [] { std::printf("window\n"), std::fflush(stdout); });
        }
        if (watched == m_form.OrderView->viewport() && !m_done && firstScreenReady()) {
            m_done = true;
            // After this paint has been drawn.
            QTimer::singleShot(0, [] {
                std::printf("thumbnails\n");
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool firstScreenReady() const {
        const TThumbnail& grid = *m_form.OrderView;
        if (grid.Scanning() || grid.Files().Count() == 0)
            return false;
        const int cells = (grid.VisibleRowCount() + 1) * grid.ColCount();
        if (grid.Files().Count() < cells && grid.HasThread())
            return false;
        for (int i = 0; i < qMin(cells, grid.Files().Count()); ++i)
            if (grid.Files().Objects(i).Offset < 0)
                return false;
        return true;
    }

    TMainForm& m_form;
    bool m_windowShown = false;
    bool m_done = false;
};

int child(int argc, char** argv, const QString& server) {
    // As pravix_opt's main, with the lab server of this run.
    QApplication app(argc, argv);
    InstallRussianTranslations(app);
    QApplication::setApplicationName(QStringLiteral("pravix_opt"));
    InstallWidgetDialogs();
    TStartupDecisions decisions = DecideStartup({});
    decisions.SERVER = server;
    decisions.USER[4] = QStringLiteral("demo@example.com");
    decisions.USER[5] = QStringLiteral("demo-password");
    ApplyStartup(decisions);
    TMainForm form(decisions);
    FirstScreenWatch watch(form);
    form.show();
    return app.exec();
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

QString spread(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? QString() : QString::asprintf("%.3f s (%.3f-%.3f)", median(v), v.first(), v.last());
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name, const QString& fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 ? args.value(at + 1, fallback) : fallback;
    };
    const int entries = option("--entries", QStringLiteral("1000")).toInt();
    const int runs = option("--runs", QStringLiteral("5")).toInt();
#ifdef PRAVIX_LABSERVER_BIN
    const QString labserverBin = option("--labserver", QStringLiteral(PRAVIX_LABSERVER_BIN));
#else
    const QString labserverBin = option("--labserver", QString());
#endif
    const QString order = QStringLiteral("/tmp/pravix-bench/grid-%1").arg(entries);
    MakeBenchOrder(order, entries);

    QProcess lab;
    lab.start(labserverBin, {QStringLiteral("--port"), QStringLiteral("0")});
    lab.waitForStarted(10000);
    QDeadlineTimer deadline(15000);
    while (!lab.canReadLine() && lab.state() == QProcess::Running && !deadline.hasExpired())
        lab.waitForReadyRead(200);
    const QByteArray port = lab.readLine().trimmed();
    if (port.isEmpty()) {
        std::fprintf(stderr, "bench_startup: no lab server (%s)\n", qPrintable(labserverBin));
        return 2;
    }
    const QString server = QStringLiteral("127.0.0.1:") + QString::fromLatin1(port);

    std::printf("order of %d entries, lab server %s; limit: thumbnails of the first screen <= 1 s\n", entries,
                qPrintable(server));
    QList<double> windows, screens;
    for (int run = 1; run <= runs; ++run) {
        // A fresh user each time: no settings, the order folder pointing at the bench's order.
        QTemporaryDir home;
        QDir().mkpath(home.path() + QStringLiteral("/data/pravix_opt"));
        QFile::link(order, home.path() + QStringLiteral("/data/pravix_opt/order"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("HOME"), home.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), server});
        program.waitForStarted(10000);
        double window = 0, screen = 0;
        while (screen == 0 && program.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
            program.waitForReadyRead(1000);
            while (program.canReadLine()) {
                const QByteArray line = program.readLine().trimmed();
                if (line == "window")
                    window = clock.nsecsElapsed() / 1e9;
                else if (line == "thumbnails")
                    screen = clock.nsecsElapsed() / 1e9;
            }
        }
        program.waitForFinished(10000);
        std::printf("run %d: window drawn %.3f s, first screen of thumbnails %.3f s\n", run, window, screen);
        windows << window;
        screens << screen;
    }
    std::printf("over %d runs, median (min-max): window %s, first screen %s\n", runs,
                qPrintable(spread(windows)), qPrintable(spread(screens)));
    lab.terminate();
    lab.waitForFinished(5000);
    return 0;
}
