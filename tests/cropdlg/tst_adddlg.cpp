// The one-by-one crop dialog, driven as the user drives it: buttons clicked and the frame dragged
// with the mouse in the real (offscreen) dialog, the written order entries read back.
#include "TestEnv.h"
#include "TransparentPhoto.h"
#include "common/AppValues.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/gui/ModalDriver.h"
#include "common/gui/RadioGroup.h"
#include "imaging/ImgUtils.h"
#include "imaging/gui/AddDlgU.h"
#include "imaging/gui/BlurOverlay.h"
#include "imaging/gui/layers/LayerView.h"
#include "imaging/layers/CropLayer.h"
#include "imaging/layers/ExtBitmapLayer.h"
#include "order/DPOFU.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// The position in this list is the button index in RadioGroup2, so the tests pick 9x13 as 0, 15x21
// as 2 and 20x30 as 3. Reordering it breaks those bare numbers as well as Size10x15.
const QStringList Formats = {"9x13", "10x15", "15x21", "20x30"};
const QStringList Papers = {"Глянец", "Матовая"};
constexpr int Size10x15 = 1;
// A mid-tone well away from white, so a photo pixel can't pass for a white band and a white band
// can't pass for the photo.
const QRgb PhotoColor = qRgb(40, 110, 200);

// A radio button or check box takes clicks on its indicator and text only.
void click(QAbstractButton* button) {
    // A failed QVERIFY leaves this helper only. The calling test runs on to its next line,
    // although the failure is recorded.
    QVERIFY(button);
    // Qt delivers no mouse clicks to a disabled widget, so without this check the press would be
    // lost silently and a later comparison would fail for no visible reason.
    QVERIFY(button->isEnabled());
    // Six pixels from the left edge at half height lands on the indicator of a radio button or
    // check box, and is still inside a push button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Runs the dialog over files; act drives it once it is shown. Returns the photos added.
int runDialog(const QStringList& files, TAddSettings& settings, const std::function<void(TAddDlg&)>& act,
              bool secondPaper = false) {
    // The driver has to be set up before the dialog opens, because the call below returns only
    // when the dialog is done. The lambda holds act by reference, which is valid as this function
    // is still running then.
    DriveModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TAddDlg*>(w);
        QVERIFY(dlg);
        act(*dlg);
    });
    // The settings go both ways: they choose what the dialog opens with, and the tests read back
    // from them what was chosen.
    return AddFilesByOneDialog(nullptr, files, Formats, Papers, settings, secondPaper);
}

// The frame in photo pixels.
QRectF frameRect(const TAddDlg& dlg) {
    // Position is already in photo pixels while Size is not, so only the size is multiplied by the
    // scaling.
    const QPointF s = dlg.Rubber->Scaling();
    return {dlg.Rubber->Position(),
            QSizeF(dlg.Rubber->Size().width() * s.x(), dlg.Rubber->Size().height() * s.y())};
}

// Rounds to whole view pixels, so a point can be off by half a view pixel. At zoom 2 that is a
// quarter of a photo pixel.
QPoint toView(const TAddDlg& dlg, QPointF photoPoint) {
    const QPointF p = dlg.Image321->BitmapToControl(photoPoint);
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

// Compares channel by channel and ignores alpha. JPEG does not return exact colours, hence the
// tolerance: with 12, a red of 40 matches 28 to 52.
bool near(QRgb a, QRgb b, int tolerance = 12) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// findChild searches all descendants by object name, so the cover is found however deep in the
// dialog it sits.
bool hasCover(const QWidget& dlg) {
    return dlg.findChild<QWidget*>(QLatin1String(BlurOverlayName)) != nullptr;
}

// Records every error and whether the dialog was covered while it was shown.
class CoverWitness final : public DialogHandler {
public:
    // Installs itself and keeps the handler it replaced. A witness must therefore be created
    // before the dialog runs and outlive it.
    CoverWitness() : m_previous(SetDialogHandler(this)) {}
    // Puts the earlier handler back, so later tests don't report to a destroyed object.
    ~CoverWitness() override { SetDialogHandler(m_previous); }
    // Grows in step with covered: entry i of one list belongs to entry i of the other.
    QStringList errors;
    QList<bool> covered;

    // Answers at once instead of opening a box, which would block the test waiting for a user.
    int confirm(const QString&) override { return mrNo; }
    void showError(const QString& message) override {
        errors << message;
        // There may be no modal widget at this moment. The null test below then records "not
        // covered" instead of crashing.
        const QWidget* modal = QApplication::activeModalWidget();
        covered << (modal && hasCover(*modal));
    }
    void showInfo(const QString&) override {}
    QString getInputString(const QString&, const QString&, const QString& defaultText, bool) override {
        return defaultText;
    }

private:
    DialogHandler* m_previous;
};

// A photo with fine detail (waves a few pixels long), which a reduced decode loses and a JPEG
// keeps.
QImage detailed(QSize size) {
    // This format stores a pixel as one 32-bit QRgb, which is what allows the row pointer cast
    // below.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The periods are 6 pixels across and 7 down. In column 0 the first sine is 0, so a
            // photo one pixel wide comes out as flat grey 128.
            const double wave = std::sin(x * 2 * M_PI / 6) * std::sin(y * 2 * M_PI / 7);
            // The product stays within -1 to 1, so levels stay within 28 to 228 and nothing clips.
            // At x = 1, y = 2 the wave is about 0.844, which gives level 212.
            const int level = 128 + int(100 * wave);
            row[x] = qRgb(level, level, level);
        }
    }
    return image;
}

// The print of the photo part Frame (photo pixels) as the dialog makes it for a fill on Print.
QImage printOf(const QImage& photo, QRect frame, QSize print) {
    // copy() would fill any part of the frame outside the photo with transparent pixels, so the
    // caller first checks that the frame lies inside.
    TBitmap32 region = photo.convertToFormat(QImage::Format_ARGB32).copy(frame);
    TBitmap32 target(print, QImage::Format_ARGB32);
    // White goes down first, so whatever the crop does not cover reads as blank paper.
    target.fill(0xFFFFFFFF);
    // Both bitmaps get the application's own resampler. With another one the comparison would
    // measure the difference between filters, not between sources.
    SetKernelResampler(region, App::ResamplerKernelName);
    SetKernelResampler(target, App::ResamplerKernelName);
    CentralCropBmp(target, region);
    return target.convertToFormat(QImage::Format_RGB32);
}

double meanDifference(const QImage& a, const QImage& b) {
    // No real result exceeds 255, so this value for unlike sizes fails any upper limit and also
    // avoids reading pixels outside the smaller image.
    if (a.size() != b.size())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Dividing by three channels per pixel puts the result on the 0 to 255 scale: 0 for equal
    // images, 255 for black against white.
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

class TestAddDlg : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with an empty order.
    void init();
    // Qt Test pairs a slot ending in _data with the slot of the same name without it, and runs
    // that one once per row.
    void printFollowsFrameAndPlacement_data();
    void printFollowsFrameAndPlacement();
    void transparencyPrintsOnWhite();
    void resolutionWarningFollowsPrintSize();
    void frameStaysInsidePhoto_data();
    void frameStaysInsidePhoto();
    void buttonsWalkThePhotos_data();
    void buttonsWalkThePhotos();
    void captionCountsThePhotos();
    void sameNameFromTwoFoldersGivesTwoEntries();
    void quantityReturnsToOne();
    void nextUseOpensWithLastChoices();
    void failedWriteKeepsPhotoAndRemovesCover();
    void unreadablePhotoIsShownEmptyAndCannotBeAdded();
    void printComesFromTheFullPicture_data();
    void printComesFromTheFullPicture();
    void firstPhotoZoomFollowsTheLaidOutView_data();
    void firstPhotoZoomFollowsTheLaidOutView();
    void badPrintSizeReportedOnceAndOnePaperPreset();

private:
    QString photo(const QString& name, QSize size, QRgb color = PhotoColor);
    QStringList thumbnails() const;

    // Lives as long as the test object, so all tests share one order folder. What keeps them apart
    // is init() emptying it.
    TestEnv m_env;
    // Not emptied between tests: a photo written under a name already used replaces the earlier
    // one. The folder is deleted with the test object.
    QTemporaryDir m_photos;
};

void TestAddDlg::init() {
    // Several tests count the files here or expect an entry name without a suffix. Left-over
    // entries would change both, for instance when every row of a test adds print.jpg.
    DeleteDirectoryContent(m_env.orderDir());
    QDir().mkpath(m_env.orderDir());
}

// The name may contain a subfolder, as in "a/IMG_0001.jpg", which lets two photos share a file
// name.
QString TestAddDlg::photo(const QString& name, QSize size, QRgb color) {
    const QString path = m_photos.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // QVERIFY can't be used in a function that returns a value, so a failed write stops the whole
    // run here. Quality 95 keeps the flat colour within the tolerance of near().
    if (!image.save(path, "JPEG", 95))
        qFatal("cannot write the test photo");
    return path;
}

QStringList TestAddDlg::thumbnails() const {
    // The pattern must match the whole name, so "x.jm" counts but "x.jm.dpof" and the other side
    // files don't. That gives one name per order entry, sorted.
    return QDir(m_env.orderDir()).entryList({"*.jm"}, QDir::Files, QDir::Name);
}

void TestAddDlg::printFollowsFrameAndPlacement_data() {
    QTest::addColumn<QSize>("photoSize");
    QTest::addColumn<bool>("fit");
    QTest::addColumn<bool>("turn");
    QTest::addColumn<QSize>("print");
    QTest::addColumn<bool>("whiteBands");
    // 900 x 600 is slightly wider than the 1795 x 1205 print, so filling uses the full height and
    // a frame about 894 pixels wide.
    QTest::newRow("landscape photo filled")
        << QSize(900, 600) << false << false << QSize(1795, 1205) << false;
    QTest::newRow("landscape photo, frame turned")
        << QSize(900, 600) << false << true << QSize(1205, 1795) << false;
    // No turn is asked for here: the frame has to stand upright by itself because the photo does.
    QTest::newRow("portrait photo filled") << QSize(600, 900) << false << false << QSize(1205, 1795) << false;
    // Fitted to 1205 high, the photo is about 1607 wide. That leaves some 94 white pixels on the
    // left and on the right.
    QTest::newRow("4:3 photo fitted") << QSize(800, 600) << true << false << QSize(1795, 1205) << true;
    // The same bands, now at the top and bottom. The corner pixel tested later lies in a band in
    // either case.
    QTest::newRow("3:4 photo fitted") << QSize(600, 800) << true << false << QSize(1205, 1795) << true;
}

void TestAddDlg::printFollowsFrameAndPlacement() {
    QFETCH(QSize, photoSize);
    QFETCH(bool, fit);
    QFETCH(bool, turn);
    QFETCH(QSize, print);
    QFETCH(bool, whiteBands);
    const QString file = photo(QStringLiteral("print.jpg"), photoSize);
    TAddSettings settings;
    const int added = runDialog({file}, settings, [&](TAddDlg& dlg) {
        click(dlg.RadioGroup2->Button(Size10x15));
        if (fit)
            click(dlg.RadioButton2);
        // A fitted photo is printed whole, so there is no frame to turn and the button must be
        // off.
        QCOMPARE(dlg.BtnRotate->isEnabled(), !fit);
        if (turn)
            click(dlg.BtnRotate);
        const QRectF frame = frameRect(dlg);
        QCOMPARE(frame.width() > frame.height(), print.width() > print.height());
        // The frame is centred on the photo both ways.
        QVERIFY(std::fabs(frame.center().x() - photoSize.width() / 2.0) < 0.01);
        QVERIFY(std::fabs(frame.center().y() - photoSize.height() / 2.0) < 0.01);
        click(dlg.CheckBox1);
        // With a single file, adding it also finishes the dialog, which is why the result can be
        // checked on the next line.
        click(dlg.ToolbarButton971);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    });
    QCOMPARE(added, 1);
    const QString base = m_env.orderDir() + QStringLiteral("print");
    // The format is named because the .pic extension doesn't tell Qt that the content is a JPEG.
    const QImage pic(base + QStringLiteral(".pic"), "JPEG");
    QCOMPARE(pic.size(), print);
    QVERIFY(near(pic.pixel(pic.width() / 2, pic.height() / 2), PhotoColor));
    // Looks just inside the corner, with a tighter tolerance so that only near-white counts. The
    // check works both ways: a filled print must not be white there.
    QCOMPARE(near(pic.pixel(2, 2), qRgb(255, 255, 255), 3), whiteBands);
    const QImage thumb(base + QStringLiteral(".jm"), "JPEG");
    // The longer side is 200 whichever way the print lies. The next line ties the orientation of
    // the thumbnail to that of the print.
    QCOMPARE(std::max(thumb.width(), thumb.height()), 200);
    QCOMPARE(thumb.width() > thumb.height(), print.width() > print.height());
    const TDPOF record = TDPOF::LoadFromFile(base + QStringLiteral(".jm.dpof"));
    QCOMPARE(record.PaperFormat(), QStringLiteral("10x15"));
    QCOMPARE(record.PaperTexture(), Papers[0]);
    // The same value is expected in all five rows, so the record doesn't distinguish filled,
    // turned and fitted prints here.
    QCOMPARE(record.Crop(), QStringLiteral("Как есть"));
    QCOMPARE(record.Qty(), 1);
    // This is what the click on CheckBox1 before adding has to turn into.
    QVERIFY(record.RedEye());
}

void TestAddDlg::transparencyPrintsOnWhite() {
    const QString file = m_photos.filePath(QStringLiteral("clip.png"));
    QVERIFY(transparentphoto::write(file));
    TAddSettings settings;
    const int added = runDialog({file}, settings, [&](TAddDlg& dlg) {
        click(dlg.RadioGroup2->Button(Size10x15));
        click(dlg.ToolbarButton971);
    });
    QCOMPARE(added, 1);
    const QString base = m_env.orderDir() + QStringLiteral("clip");
    const QImage pic(base + QStringLiteral(".pic"), "JPEG");
    QCOMPARE(pic.size(), QSize(1795, 1205));
    // The check answers with text, so comparing it with an empty string makes a failure print that
    // text.
    QCOMPARE(transparentphoto::checkOnWhite(pic), QString());
    QCOMPARE(transparentphoto::checkOnWhite(QImage(base + QStringLiteral(".jm"), "JPEG")), QString());
}

void TestAddDlg::resolutionWarningFollowsPrintSize() {
    // 70 % of 10x15 is 843 x 1256 upright: this landscape photo is enough only when the
    // requirement is laid in the photo's orientation.
    const QStringList files = {photo(QStringLiteral("warn.jpg"), QSize(1300, 900)),
                               photo(QStringLiteral("small.jpg"), QSize(300, 200))};
    TAddSettings settings;
    runDialog(files, settings, [&](TAddDlg& dlg) {
        QVERIFY(dlg.Label2->isHidden());
        // Nothing moves when the warning comes and goes: not the button beside it, not the photo.
        const auto laidOut = [&dlg] {
            // Layouts are redone through posted events. Without delivering them here, the geometry
            // read next could still be the old one and hide a shift.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return QPair<QRect, QRect>(dlg.BtnRotate->geometry(), dlg.Image321->geometry());
        };
        const QPair<QRect, QRect> places = laidOut();
        // Goes up and down in size so that the warning appears and disappears twice. The last step
        // leaves 9x13 chosen, for which the first photo is large enough.
        const QList<QPair<int, bool>> steps = {{2, true}, {Size10x15, false}, {3, true}, {0, false}};
        for (const auto& [size, warned] : steps) {
            click(dlg.RadioGroup2->Button(size));
            QCOMPARE(dlg.Label2->isVisible(), warned);
            QCOMPARE(laidOut(), places);
        }
        // The next photo is judged on its own at the print size chosen.
        click(dlg.ToolbarButton972);
        QVERIFY(dlg.Label2->isVisible());
        // Skipping the last photo ends the dialog. Otherwise it would stay open and the test would
        // hang.
        click(dlg.ToolbarButton972);
    });
}

void TestAddDlg::frameStaysInsidePhoto_data() {
    // The 200 x 100 photo starts with a 148.96 x 100 frame at x 25.52. Steps are cumulative
    // mouse offsets in photo pixels from the grip; the sliver step stops a quarter pixel short
    // of the east edge, which the mouse turns into a half pixel at zoom 2.
    QTest::addColumn<QString>("grip");
    QTest::addColumn<QList<QPointF>>("steps");
    QTest::addColumn<bool>("notProportional");
    QTest::addColumn<QRectF>("expected");
    // A 10x15 frame over the full height of 100: w = 148.96, and centring leaves x = 25.52 on each
    // side.
    const double w = 1795 * (100.0 / 1205), x = (200 - w) / 2;
    // The first step alone would put the left edge at -14.48, so it stops at 0. Vertically the
    // frame fills the photo and can't move at all.
    QTest::newRow("moved out to the top left")
        << "centre" << QList<QPointF>{{-40, -10}, {-100, -30}} << false << QRectF(0, 0, w, 100);
    // The furthest left edge that keeps the whole frame inside is 200 - 148.96 = 51.04.
    QTest::newRow("moved out to the bottom right")
        << "centre" << QList<QPointF>{{100, 30}} << false << QRectF(200 - w, 0, w, 100);
    // Growing back stops when the height reaches 100. As the proportions are kept, the right side
    // ends at 174.48 and not at the photo's edge of 200.
    QTest::newRow("shrunk, then pulled beyond the photo")
        << "SE" << QList<QPointF>{{-60, -40}, {200, 200}} << false << QRectF(x, 0, w, 100);
    // Without Shift the west edge moves by the mouse's travel projected on the diagonal.
    const double shrink = 50 * 1795.0 * 1795 / (1795.0 * 1795 + 1205.0 * 1205);
    QTest::newRow("shrunk from the west keeping the right side")
        << "W" << QList<QPointF>{{50, 0}} << false
        << QRectF(x + shrink, 0, w - shrink, 100 * (w - shrink) / w);
    // The first step is accepted and leaves a width of 48.96. The second would carry the west edge
    // past the east edge, so the frame keeps the state of the first.
    QTest::newRow("west edge across the east edge")
        << "W" << QList<QPointF>{{100, 0}, {200, 0}} << true << QRectF(x + 100, 0, w - 100, 100);
    // What would remain is narrower than one pixel, so the move is refused. No earlier step was
    // accepted, and the frame stays as it started.
    QTest::newRow("west edge a sliver short of the east edge")
        << "W" << QList<QPointF>{{w - 0.25, 0}} << true << QRectF(x, 0, w, 100);
}

void TestAddDlg::frameStaysInsidePhoto() {
    QFETCH(QString, grip);
    QFETCH(QList<QPointF>, steps);
    QFETCH(bool, notProportional);
    QFETCH(QRectF, expected);
    const QString file = photo(QStringLiteral("drag.jpg"), QSize(200, 100));
    TAddSettings settings;
    runDialog({file}, settings, [&](TAddDlg& dlg) {
        click(dlg.RadioGroup2->Button(Size10x15));
        // A fixed zoom makes the mouse rounding the same on every screen, and the tolerance below
        // depends on it.
        dlg.Image321->SetScale(2.0);
        // Stands in for holding Shift during the drag.
        dlg.Rubber->SetNotProportionalResize(notProportional);
        const QRectF start = frameRect(dlg);
        const QPointF from = grip == "centre" ? start.center()
                             : grip == "SE"   ? start.bottomRight()
                                              : QPointF(start.left(), start.center().y());
        QWidget* port = dlg.Image321->viewport();
        QTest::mouseMove(port, toView(dlg, from));
        QTest::mousePress(port, Qt::LeftButton, {}, toView(dlg, from));
        // Steps count from the grip, not from the step before. The release has to repeat the last
        // position, or it would itself be another move.
        for (const QPointF& step : steps)
            QTest::mouseMove(port, toView(dlg, from + step));
        QTest::mouseRelease(port, Qt::LeftButton, {}, toView(dlg, from + steps.last()));
        const QRectF frame = frameRect(dlg);
        // Press and move are each rounded by up to a quarter photo pixel at zoom 2, half a pixel
        // together. 0.6 leaves a little beyond that.
        QVERIFY2(std::fabs(frame.left() - expected.left()) < 0.6 &&
                     std::fabs(frame.top() - expected.top()) < 0.6 &&
                     std::fabs(frame.width() - expected.width()) < 0.6 &&
                     std::fabs(frame.height() - expected.height()) < 0.6,
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                .arg(frame.left())
                                .arg(frame.top())
                                .arg(frame.width())
                                .arg(frame.height())));
        // Whatever the path, what is printed is a real part of the photo.
        QVERIFY(frame.left() >= -1e-6 && frame.top() >= -1e-6);
        // The small margin absorbs floating-point error where the frame touches the photo's edge.
        QVERIFY(frame.right() <= 200 + 1e-6 && frame.bottom() <= 100 + 1e-6);
        QVERIFY(frame.width() >= 1 && frame.height() >= 1);
        click(dlg.ToolbarButton971);
    });
    const QImage pic(m_env.orderDir() + QStringLiteral("drag.pic"), "JPEG");
    QVERIFY(!pic.isNull());
    // The photo has one colour, so a print made from an empty or outside area would show in its
    // middle.
    QVERIFY(near(pic.pixel(pic.width() / 2, pic.height() / 2), PhotoColor));
}

void TestAddDlg::buttonsWalkThePhotos_data() {
    QTest::addColumn<QString>("presses"); // per photo: a add, c " Отмена", x " Прервать "
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("result");
    // Skipping every photo still counts as a normal finish. Only the abort button gives another
    // result.
    QTest::newRow("cancel on every photo") << "ccc" << 0 << int(QDialog::Accepted);
    // The photo added before the abort stays in the order and in the count. The third photo is
    // never reached.
    QTest::newRow("add, then abort") << "ax" << 1 << TAddDlg::AbortResult;
    QTest::newRow("add, skip, add") << "aca" << 2 << int(QDialog::Accepted);
}

void TestAddDlg::buttonsWalkThePhotos() {
    QFETCH(QString, presses);
    QFETCH(int, added);
    QFETCH(int, result);
    const QStringList files = {photo("walk/one.jpg", {300, 200}), photo("walk/two.jpg", {300, 200}),
                               photo("walk/three.jpg", {300, 200})};
    TAddSettings settings;
    const int count = runDialog(files, settings, [&](TAddDlg& dlg) {
        for (int i = 0; i < presses.size(); ++i) {
            // Each press, whether add or skip, must move on by exactly one photo, so the index of
            // the press is also the index of the photo.
            QCOMPARE(dlg.CurFile, i);
            QVERIFY(dlg.GradientLabel1->text().startsWith(" Файл: " + QFileInfo(files[i]).fileName() +
                                                          " Размер: 300 х 200"));
            const QChar press = presses[i];
            click(press == 'a'   ? dlg.ToolbarButton971
                  : press == 'c' ? dlg.ToolbarButton972
                                 : dlg.SpeedButton1);
            // The cover shown during work has to be gone after every press, also after the one
            // that closes the dialog.
            QVERIFY(!hasCover(dlg));
        }
        // The dialog is closed by now but not yet destroyed, so its result can still be read here.
        QCOMPARE(dlg.result(), result);
        QVERIFY(!dlg.isVisible());
    });
    QCOMPARE(count, added);
    QCOMPARE(thumbnails().size(), added);
    // Three files per photo, the note of its source and its fingerprint; a 300 x 200 photo falls
    // short of any print: its mark beside them.
    QCOMPARE(QDir(m_env.orderDir()).entryList(QDir::Files).size(), 6 * added);
    QCOMPARE(QDir(m_env.orderDir()).entryList({"*.jm.source"}, QDir::Files).size(), added);
    QCOMPARE(QDir(m_env.orderDir()).entryList({"*.jm.fingerprint"}, QDir::Files).size(), added);
    QCOMPARE(QDir(m_env.orderDir()).entryList({"*.jm.lowres"}, QDir::Files).size(), added);
}

void TestAddDlg::captionCountsThePhotos() {
    QStringList files;
    for (int i = 1; i <= 5; ++i)
        files << photo(QStringLiteral("count/%1.jpg").arg(i), {300, 200});
    TAddSettings settings;
    runDialog(files, settings, [&](TAddDlg& dlg) {
        QVERIFY(dlg.windowTitle().endsWith("1 из 5"));
        click(dlg.ToolbarButton972);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Добавить снимок к заказу — 2 из 5"));
        // The warning beside the turn button leaves the button's caption whole.
        click(dlg.RadioGroup2->Button(3));
        QVERIFY(dlg.Label2->isVisible());
        QVERIFY(dlg.BtnRotate->width() >
                dlg.BtnRotate->fontMetrics().horizontalAdvance(dlg.BtnRotate->text()));
        // Aborting ends the dialog with photos still left, which saves skipping the other four.
        click(dlg.SpeedButton1);
    });
    // One photo has nothing to count.
    runDialog({files.first()}, settings, [&](TAddDlg& dlg) {
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Добавить снимок к заказу"));
        click(dlg.SpeedButton1);
    });
}

void TestAddDlg::sameNameFromTwoFoldersGivesTwoEntries() {
    // The two photos differ only in colour, which is the one way to tell which of them ended up in
    // which entry.
    const QRgb red = qRgb(210, 30, 30), green = qRgb(30, 180, 60);
    const QStringList files = {photo("a/IMG_0001.jpg", {300, 200}, red),
                               photo("b/IMG_0001.jpg", {300, 200}, green)};
    TAddSettings settings;
    const int added = runDialog(files, settings, [&](TAddDlg& dlg) {
        click(dlg.ToolbarButton971);
        click(dlg.ToolbarButton971);
    });
    QCOMPARE(added, 2);
    // The first entry keeps the plain name and the second gets the suffix, so neither overwrites
    // the other.
    QCOMPARE(thumbnails(), QStringList({"IMG_0001.jm", "IMG_0001_001.jm"}));
    const QImage first(m_env.orderDir() + "IMG_0001.pic", "JPEG");
    const QImage second(m_env.orderDir() + "IMG_0001_001.pic", "JPEG");
    QVERIFY(near(first.pixel(first.width() / 2, first.height() / 2), red));
    QVERIFY(near(second.pixel(second.width() / 2, second.height() / 2), green));
    // The record must carry the same suffix as its thumbnail, or the second entry would have no
    // record of its own.
    QVERIFY(QFileInfo::exists(m_env.orderDir() + "IMG_0001_001.jm.dpof"));
}

void TestAddDlg::quantityReturnsToOne() {
    const QStringList files = {photo("qty/first.jpg", {300, 200}), photo("qty/second.jpg", {300, 200})};
    TAddSettings settings;
    runDialog(files, settings, [&](TAddDlg& dlg) {
        QCOMPARE(dlg.Edit1->value(), 1);
        dlg.Edit1->setFocus();
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(dlg.Edit1, Qt::Key_Up);
        QCOMPARE(dlg.Edit1->value(), 5);
        click(dlg.ToolbarButton971);
        // The settings receive the quantity the photo was added with, while the field has already
        // gone back to 1 for the next photo.
        QCOMPARE(settings.Qty, 5);
        QCOMPARE(dlg.Edit1->value(), 1);
        click(dlg.ToolbarButton971);
    });
    // Read from the files, so the reset of the field is shown not to have changed the record
    // already written.
    QCOMPARE(TDPOF::LoadFromFile(m_env.orderDir() + "first.jm.dpof").Qty(), 5);
    QCOMPARE(TDPOF::LoadFromFile(m_env.orderDir() + "second.jm.dpof").Qty(), 1);
    QCOMPARE(settings.Qty, 1);
}

void TestAddDlg::nextUseOpensWithLastChoices() {
    const QString file = photo("next.jpg", {300, 200});
    TAddSettings settings;
    runDialog({file}, settings, [&](TAddDlg& dlg) {
        QVERIFY(dlg.RadioButton1->isChecked());
        click(dlg.RadioButton2);
        click(dlg.RadioGroup2->Button(2));
        click(dlg.RadioGroup1->Button(1));
        QTest::keyClick(dlg.Edit1, Qt::Key_Up);
        click(dlg.ToolbarButton971);
    });
    // The settings are filled when the photo is added. This compares all four choices at once.
    QCOMPARE(settings, (TAddSettings{2, 1, 2, 2}));

    runDialog({file}, settings, [&](TAddDlg& dlg) {
        QVERIFY(dlg.RadioButton2->isChecked());
        QCOMPARE(dlg.RadioGroup2->ItemIndex(), 2);
        QCOMPARE(dlg.RadioGroup1->ItemIndex(), 1);
        QCOMPARE(dlg.Edit1->value(), 2);
        // The frame outlines the paper around the whole photo and cannot be grabbed.
        QCOMPARE(dlg.Rubber->Options(), TExtRubberBandOptions(rboShowFrame));
        QVERIFY(!dlg.Rubber->MouseEvents());
        QVERIFY(!dlg.BtnRotate->isEnabled());
        const QRectF frame = frameRect(dlg);
        // The photo is a little wider than the paper, so the frame is 300 wide and about 201.4
        // high and reaches slightly over the top and bottom. The 0.01 inset allows for rounding
        // where the sides coincide.
        QVERIFY(frame.contains(QRectF(0, 0, 300, 200).adjusted(0.01, 0.01, -0.01, -0.01)));
        click(dlg.ToolbarButton972);
    });

    // The login of the preset address always starts on the second paper.
    settings = TAddSettings{1, 0, 0, 0};
    runDialog(
        {file}, settings,
        [&](TAddDlg& dlg) {
            QCOMPARE(dlg.RadioGroup1->ItemIndex(), 1);
            QVERIFY(dlg.RadioButton1->isChecked());
            QVERIFY(dlg.BtnRotate->isEnabled());
            click(dlg.ToolbarButton972);
        },
        true);
}

void TestAddDlg::failedWriteKeepsPhotoAndRemovesCover() {
    const QStringList files = {photo("fail/blocked.jpg", {300, 200}), photo("fail/next.jpg", {300, 200})};
    // A folder where the record belongs: the record cannot be written.
    QVERIFY(QDir().mkpath(m_env.orderDir() + "blocked.jm.dpof"));
    // Has to exist before the dialog runs, so that the error goes to it and not to a box waiting
    // for a click.
    CoverWitness witness;
    TAddSettings settings;
    const int added = runDialog(files, settings, [&](TAddDlg& dlg) {
        // The witness returns from showError at once, so the whole failed attempt, including its
        // clean-up, is over when this click returns.
        click(dlg.ToolbarButton971);
        QCOMPARE(witness.errors.size(), 1);
        // Covered while the message was shown, and the line below checks that it isn't afterwards.
        QCOMPARE(witness.covered, QList<bool>{true});
        QVERIFY(!hasCover(dlg));
        // A failed add doesn't move on: the same photo stays current, so the user can retry or
        // skip it.
        QCOMPARE(dlg.CurFile, 0);
        QVERIFY(dlg.isVisible());
        // The print and thumbnail of the failed entry must not stay in the order without a record.
        QVERIFY(!QFileInfo::exists(m_env.orderDir() + "blocked.pic"));
        QVERIFY(!QFileInfo::exists(m_env.orderDir() + "blocked.jm"));
        click(dlg.ToolbarButton972);
        click(dlg.ToolbarButton971);
    });
    QCOMPARE(added, 1);
    QCOMPARE(thumbnails(), QStringList{"next.jm"});
}

void TestAddDlg::unreadablePhotoIsShownEmptyAndCannotBeAdded() {
    const QString broken = m_photos.filePath("broken.jpg");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A .jpg name with no picture behind it: the file exists and opens, but can't be decoded.
    file.write(QByteArray("\xFF\xD8\xFF\xE0 not a photo"));
    file.close();
    const QStringList files = {broken, photo("after.jpg", {300, 200})};
    CoverWitness witness;
    TAddSettings settings;
    const int added = runDialog(files, settings, [&](TAddDlg& dlg) {
        QCOMPARE(dlg.GradientLabel1->text(), QStringLiteral(" Файл: broken.jpg Размер: 0 х 0"));
        // Only adding is blocked. Skipping has to keep working, or one bad file would hold up all
        // those after it.
        QVERIFY(!dlg.ToolbarButton971->isEnabled());
        click(dlg.ToolbarButton972);
        QVERIFY(dlg.ToolbarButton971->isEnabled());
        click(dlg.ToolbarButton971);
    });
    QCOMPARE(added, 1);
    // The zero size in the caption is the only sign given. No error message appears, neither on
    // opening nor on moving past.
    QVERIFY(witness.errors.isEmpty());
    QCOMPARE(thumbnails(), QStringList{"after.jm"});
}

void TestAddDlg::printComesFromTheFullPicture_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("format");
    // Whether a screen smaller than the photo gets a reduced decode in the view.
    QTest::addColumn<bool>("reduced");
    QTest::newRow("landscape 3:2") << QSize(2400, 1600) << "JPEG" << true;
    QTest::newRow("portrait") << QSize(1600, 2400) << "JPEG" << true;
    // Odd numbers that don't divide evenly, and wider than high by just two pixels, which still
    // calls for a landscape print.
    QTest::newRow("near square") << QSize(2001, 1999) << "JPEG" << true;
    // The frame is one pixel wide and about 1.5 high, the extreme case for rounding it to whole
    // pixels.
    QTest::newRow("one pixel wide") << QSize(1, 3000) << "JPEG" << false;
    QTest::newRow("png, read whole") << QSize(1200, 800) << "PNG" << false;
}

void TestAddDlg::printComesFromTheFullPicture() {
    QFETCH(QSize, size);
    QFETCH(QString, format);
    QFETCH(bool, reduced);
    const QString file = m_photos.filePath(QStringLiteral("detail.") + format.toLower());
    QVERIFY(detailed(size).save(file, qPrintable(format), 95));
    TBitmap32 full;
    // The reference is read back from the file, not taken from the generated image, so the JPEG
    // loss of the photo is the same on both sides of the comparison.
    QVERIFY(ImageRead(full, file, true, true));
    QCOMPARE(full.size(), size);

    TAddSettings settings;
    QRect frame;
    QImage shown;
    const int added = runDialog({file}, settings, [&](TAddDlg& dlg) {
        click(dlg.RadioGroup2->Button(Size10x15));
        // The frame and the warning speak of the whole photo, whatever the view holds.
        QCOMPARE(dlg.PicSize, QPoint(size.width(), size.height()));
        QCOMPARE(dlg.Image321->Extent(), size);
        // Kept for after the dialog has closed, to work out what a print from the view's picture
        // would have looked like.
        shown = dlg.PhotoLayer->Bitmap();
        const QRectF f = frameRect(dlg);
        QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(f));
        // QRect takes its bottom right corner as the last pixel inside, hence the minus one. For
        // 2400 x 1600 the frame runs from 8.3 to 2391.7, giving pixels 8 to 2391 and a width of
        // 2384.
        frame = QRect(QPoint(int(std::lround(f.left())), int(std::lround(f.top()))),
                      QPoint(int(std::lround(f.right())), int(std::lround(f.bottom()))) - QPoint(1, 1));
        click(dlg.ToolbarButton971);
    });
    QCOMPARE(added, 1);
    QVERIFY(!shown.isNull());
    const QImage pic(m_env.orderDir() + QStringLiteral("detail.pic"), "JPEG");
    const QSize print = size.width() > size.height() ? QSize(1795, 1205) : QSize(1205, 1795);
    QCOMPARE(pic.size(), print);
    const double fromFull =
        meanDifference(pic.convertToFormat(QImage::Format_RGB32), printOf(full, frame, print));
    // An average of less than 4 levels out of 255 leaves room for the JPEG coding of the print but
    // not for lost detail.
    QVERIFY2(fromFull < 4, qPrintable(QString::number(fromFull)));
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    // A reduced decode is demanded only if the screen is under half the photo both ways, for 2400
    // x 1600 below 1200 x 800. On larger screens the view may hold the full picture.
    if (reduced && screen.width() < size.width() / 2 && screen.height() < size.height() / 2)
        QVERIFY(shown.size() != size);
    if (shown.size() != size) {
        // The view held a reduced decode; a print made from it would have lost the detail.
        const double sx = double(shown.width()) / size.width(), sy = double(shown.height()) / size.height();
        // The same frame in the pixels of the smaller picture. Both axes have their own factor,
        // because a reduced size is rounded to whole pixels separately.
        const QRect reducedFrame(QPoint(int(frame.left() * sx), int(frame.top() * sy)),
                                 QSize(int(frame.width() * sx), int(frame.height() * sy)));
        const double fromShown = meanDifference(pic.convertToFormat(QImage::Format_RGB32),
                                                printOf(shown, reducedFrame & shown.rect(), print));
        // A relative limit: a print from the view's picture must be clearly worse than the real
        // one. This also proves that the test photo has detail that can be lost.
        QVERIFY2(fromShown > 2 * fromFull, qPrintable(QString("%1 %2").arg(fromShown).arg(fromFull)));
    }
}

void TestAddDlg::firstPhotoZoomFollowsTheLaidOutView_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("large landscape") << QSize(3000, 2000);
    QTest::newRow("small portrait") << QSize(120, 400);
}

// Without a window manager the dialog is laid out after it is built: the zoom of the first photo
// is still 0.8 of the fit zoom of the view as finally laid out, never one of a view not yet sized.
void TestAddDlg::firstPhotoZoomFollowsTheLaidOutView() {
    QFETCH(QSize, size);
    const QString file = photo("zoom.jpg", size);
    TAddSettings settings;
    // The start values differ on purpose, so the final comparison fails if the driver never runs.
    double zoom = 0, expected = -1;
    runDialog({file}, settings, [&](TAddDlg& dlg) {
        const QSize area = dlg.Image321->viewport()->size();
        // Rules out a view still at some small initial size, for which the formula below could
        // agree with a wrong zoom.
        QVERIFY2(area.width() > 300 && area.height() > 300,
                 qPrintable(QString("%1x%2").arg(area.width()).arg(area.height())));
        // The tighter side decides. In a view of 600 x 500, the 3000 x 2000 photo gives min(0.2,
        // 0.25) = 0.2 and a zoom of 0.16.
        expected = 0.8 * std::min(double(area.width()) / size.width(), double(area.height()) / size.height());
        zoom = dlg.Image321->Scale();
        click(dlg.ToolbarButton972);
    });
    QVERIFY2(std::abs(zoom - expected) < 1e-9, qPrintable(QString("%1 vs %2").arg(zoom).arg(expected)));
}

void TestAddDlg::badPrintSizeReportedOnceAndOnePaperPreset() {
    const QStringList files = {photo("one.jpg", {300, 200}), photo("two.jpg", {300, 200})};
    CoverWitness witness;
    TAddSettings settings{1, 0, 0, 0};
    // Drives the dialog directly because runDialog() passes the fixed lists, and this test needs
    // its own sizes and a single paper.
    DriveModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TAddDlg*>(w);
        QVERIFY(dlg);
        // Opening judged the preset size several times; it was reported once.
        QCOMPARE(witness.errors.size(), 1);
        // The login of the preset address with one paper only starts on that paper.
        QCOMPARE(dlg->RadioGroup1->ItemIndex(), 0);
        // The next photo does not repeat it; choosing the size again does.
        click(dlg->ToolbarButton972);
        QCOMPARE(witness.errors.size(), 1);
        // Moves to a valid size first, since going back to the bad one has to be a real change of
        // choice.
        click(dlg->RadioGroup2->Button(1));
        click(dlg->RadioGroup2->Button(0));
        QCOMPARE(witness.errors.size(), 2);
        // Leaves the bad size before adding, so the photo is printed at a usable one.
        click(dlg->RadioGroup2->Button(1));
        click(dlg->ToolbarButton971);
    });
    // "Панорама" holds no width and height to read, which is what sets off the error. Of the two
    // photos only the second is added.
    QCOMPARE(AddFilesByOneDialog(nullptr, files, {"Панорама", "10x15"}, {"Глянец"}, settings, true), 1);
    // Still two: neither the valid size nor the adding reported anything more.
    QCOMPARE(witness.errors.size(), 2);
    QCOMPARE(TDPOF::LoadFromFile(m_env.orderDir() + "two.jm.dpof").PaperTexture(), QStringLiteral("Глянец"));
}

// Creates the QApplication first and then a single TestAddDlg for the whole run, so its members
// are built once and shared by all tests.
QTEST_MAIN(TestAddDlg)
#include "tst_adddlg.moc"
