// The one-by-one crop dialog killed with SIGKILL while it adds photos: a copy of this program
// drives the real dialog offscreen over a folder of photos, clicking "Добавить в заказ" for each,
// and is killed once a random number of its entries are listed (their thumbnails exist) and a
// random while more. Every entry the kill left listed is whole: its thumbnail and print decode,
// its record, its source note, its fingerprint and its low-resolution mark are there; once the
// next program has taken the order nothing is left that belongs to no entry.
#include "KillOnProgress.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"
#include "common/gui/ModalDriver.h"
#include "common/gui/RadioGroup.h"
#include "imaging/gui/AddDlgU.h"
#include "order/DPOFU.h"
#include "order/EntrySource.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/Repeats.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <cstdio>
#include <cstring>

namespace {

const QStringList Formats = {"9x13", "10x15", "15x21", "20x30"};
const QStringList Papers = {"Глянец", "Матовая"};
constexpr int Size10x15 = 1;
constexpr int Photos = 10;
constexpr int Kills = 8;
// Smaller than 10x15 at 300 dpi, so that every entry carries the low-resolution mark.
const QSize PhotoSize(1200, 800);

const char* const ChildFlag = "--add-by-one";

// The copy of this program that is killed: adds every photo given through the dialog, telling
// each one on stdout once its entry is written.
int addByOne(const QStringList& photos) {
    int added = 0;
    DriveModal(
        [&](QWidget* w) {
            auto* dlg = qobject_cast<TAddDlg*>(w);
            if (!dlg)
                qFatal("the crop dialog did not open");
            for (int i = 0; i < photos.size(); ++i) {
                dlg->RadioGroup2->Button(Size10x15)->click();
                dlg->ToolbarButton971->click();
                std::printf("added %d\n", ++added);
                std::fflush(stdout);
            }
        },
        60000);
    TAddSettings settings;
    return AddFilesByOneDialog(nullptr, photos, Formats, Papers, settings, false) == photos.size() ? 0 : 1;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What is wrong with a listed entry; empty when it is whole.
QString entryFault(const QString& thumbnail) {
    if (QImageReader(thumbnail, "JPG").read().isNull())
        return QStringLiteral("thumbnail");
    const QString pic = EntryForThumbnail(thumbnail).pic;
    QImageReader print(pic, "JPG");
    if (!readFile(pic).endsWith("\xFF\xD9") || print.read().size() != QSize(1795, 1205))
        return QStringLiteral("print");
    try {
        if (TDPOF::LoadFromFile(thumbnail + ".dpof").PaperFormat() != "10x15")
            return QStringLiteral("record");
    } catch (...) {
        return QStringLiteral("record");
    }
    if (ReadEntrySource(thumbnail).name.isEmpty())
        return QStringLiteral("source note");
    if (!ReadEntryFingerprint(thumbnail).valid)
        return QStringLiteral("fingerprint");
    if (!HasLowResolutionMark(thumbnail))
        return QStringLiteral("low-resolution mark");
    return {};
}

// Files of the order's own kinds that belong to no listed entry.
QStringList strayFiles(const QString& order) {
    QSet<QString> owned;
    for (const QString& thumbnail : ListOrder(order))
        for (const QString& file : EntryFiles(thumbnail))
            owned.insert(QFileInfo(file).fileName());
    QStringList stray;
    for (const QString& name : QDir(order).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!owned.contains(name))
            stray << name;
    return stray;
}

} // namespace

class TestAddDlgKill : public QObject {
    Q_OBJECT

private slots:
    void entriesSurviveKills();

private:
    TestEnv m_env;
};

void TestAddDlgKill::entriesSurviveKills() {
    const QString photos = m_env.root() + "/photos/";
    QDir().mkpath(photos);
    QStringList paths;
    for (int i = 0; i < Photos; ++i) {
        QImage image(PhotoSize, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 7 + i * 40) & 0xFF, (y * 5 + x) & 0xFF, ((x ^ y) + i * 3) & 0xFF);
        }
        paths << photos + QStringLiteral("photo%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(image.save(paths.last(), "JPG", 92));
    }
    const QString order = m_env.orderDir();
    const QStringList args = QStringList{QString::fromLatin1(ChildFlag)} + paths;
    QRandomGenerator random = KillRandom(20270105);
    int midWork = 0, whole = 0, broken = 0, stray = 0;
    for (int k = 0; k < Kills; ++k) {
        QDir(order).removeRecursively();
        QDir().mkpath(order);
        // An entry is listed the moment its thumbnail is there; the kill waits for a random number
        // of them and then a random while, which is about as long as the entry's last files take.
        const int target = 1 + int(random.bounded(quint32(Photos - 1)));
        const KilledRun run = KillOnProgress(
            QCoreApplication::applicationFilePath(), args,
            [&](const QByteArray&) { return ListOrder(order).size() >= target; }, random, 3000);
        const QStringList listed = ListOrder(order);
        if (run.shown && run.killed && listed.size() < Photos)
            ++midWork;
        QStringList faults;
        for (const QString& thumbnail : listed)
            if (const QString fault = entryFault(thumbnail); !fault.isEmpty())
                faults << QFileInfo(thumbnail).fileName() + ": " + fault;
        // The next program to take the order removes what the kill left half-written.
        const ProcessRun next = RunProcess(PravixCliBin(), {"add", "--forget"});
        QVERIFY2(next.exitCode == 0, next.err.constData());
        const QStringList left = strayFiles(order);
        QCOMPARE(ListOrder(order), listed);
        qInfo("kill %d at %d listed%s: %lld of %d listed; broken: %s; stray: %s", k, target,
              run.killed ? "" : " (had ended)", qlonglong(listed.size()), Photos,
              qPrintable(faults.join(", ")), qPrintable(left.join(' ')));
        (faults.isEmpty() ? whole : broken)++;
        stray += !left.isEmpty();
    }
    qInfo("crop dialog: %d kills, %d mid-work: whole %d, broken %d, with stray files %d", Kills, midWork,
          whole, broken, stray);
    QCOMPARE(whole, Kills);
    QCOMPARE(stray, 0);
    QVERIFY2(midWork >= 3, qPrintable(QStringLiteral("only %1 kills landed mid-work").arg(midWork)));
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], ChildFlag) == 0) {
        QApplication app(argc, argv);
        return addByOne(app.arguments().mid(2));
    }
    QApplication app(argc, argv);
    TestAddDlgKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_adddlgkill.moc"
