/*
 * Takes the customer through a list of photos one at a time, shows each under a paper-shaped frame
 * and writes the accepted ones into the order. LoadNext drives the sequence: it saves the current
 * photo through addCurrent, which renders the sheet and hands it to writeEntry, then steps on and
 * lets PrepareImage build the layers for the next one. Positions are counted in pixels of the full
 * photo even when a reduced picture is on screen; the frame's size is in paper pixels, and its
 * scaling turns them into photo pixels. The file list, paper lists and start index must be in
 * place before the first LoadNext.
 */
#include "AddDlgU.h"

#include "common/AppValues.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/gui/FormUtils.h"
#include "common/gui/RadioGroup.h"
#include "imaging/LowResolution.h"
#include "imaging/gui/BlurOverlay.h"
#include "imaging/gui/layers/LayerView.h"
#include "imaging/layers/CropLayer.h"
#include "imaging/layers/ExtBitmapLayer.h"
#include "order/DPOFU.h"
#include "order/EntrySource.h"
#include "order/FormatProps.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderLock.h"
#include "order/PreparePhoto.h"
#include "order/Repeats.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Filling the sheet cuts part of the photo away, so the customer may move and resize the frame.
// Fitting keeps the whole photo and leaves nothing to drag, so the frame is only shown.
const TExtRubberBandOptions FillOptions =
    rboAllowCornerResize | rboAllowEdgeResize | rboAllowMove | rboShowFrame | rboShowHandles;
const TExtRubberBandOptions FitOptions = rboShowFrame;

QLabel* heading(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #1f3f7f;"));
    return label;
}

// Hands the widget back, so it can be created, named and stored in one expression.
template <class T> T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A square is neither landscape nor portrait, so a square photo or sheet does not cause a turn in
// the tests built on these two.
bool isLandscape(QSize s) {
    return s.height() < s.width();
}
bool isPortrait(QSize s) {
    return s.height() > s.width();
}

QString errorText(const std::exception& e) {
    if (const auto* own = dynamic_cast<const PravixError*>(&e))
        return own->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

TAddDlg::TAddDlg(TAddSettings& Settings, QWidget* parent) : QDialog(parent), m_settings(Settings) {
    setObjectName(QStringLiteral("AddDlg"));
    setWindowTitle(CropCaption);

    AdvSmoothLabel2 = heading(QStringLiteral("AdvSmoothLabel2"), QStringLiteral("Ваш снимок"), this);
    AdvSmoothLabel1 = heading(QStringLiteral("AdvSmoothLabel1"), QStringLiteral("Параметры отпечатка"), this);
    Image321 = named(new LayerView(this), "Image321");
    Image321->SetColor(Qt::white);
    // The photo layer draws the photo; the view's own bitmap only sets the extent.
    Image321->SetBitmapVisible(false);
    // The viewport, not the view: the view's own resize reaches a filter before the view has
    // laid out its viewport, whose size the zoom is computed from.
    Image321->viewport()->installEventFilter(this);
    GradientLabel1 = named(new QLabel(this), "GradientLabel1");
    Label2 = named(
        new QLabel(QStringLiteral(
                       "Разрешение данного снимка недостачно для получения фотографии указанного размера"),
                   this),
        "Label2");
    Label2->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Label2->setWordWrap(true);
    // Its room is kept while it is hidden: the rotate button beside it and the photo above stay
    // where the mouse found them when the warning comes and goes.
    QSizePolicy keepRoom = Label2->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    Label2->setSizePolicy(keepRoom);
    Label2->hide();
    BtnRotate = named(new QPushButton(QStringLiteral("Поворот  на 90°"), this), "BtnRotate");
    BtnRotate->setEnabled(false);
    // The warning wraps beside the button; the button keeps its whole caption.
    BtnRotate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    BtnRotate->setMinimumWidth(BtnRotate->sizeHint().width());

    RadioGroup2 = named(new TRadioGroup(QStringLiteral("Размер отпечатка"), this), "RadioGroup2");
    RadioGroup2->SetColumns(3);
    RadioGroup1 = named(new TRadioGroup(QStringLiteral("Тип бумаги"), this), "RadioGroup1");
    RadioGroup1->SetColumns(2);
    GroupBox3 = named(new QGroupBox(QStringLiteral(" Количество отпечатков "), this), "GroupBox3");
    Edit1 = named(new QSpinBox(GroupBox3), "Edit1");
    Edit1->setRange(1, 100);
    Edit1->setValue(1);
    auto* qtyRow = new QHBoxLayout(GroupBox3);
    qtyRow->addWidget(Edit1);
    qtyRow->addStretch();

    GroupBox2 =
        named(new QGroupBox(QStringLiteral("Кадрирование (размещение на бумаге)"), this), "GroupBox2");
    RadioButton1 = named(
        new QRadioButton(QStringLiteral("Заполнить весь лист бумаги с автообрезкой изображения"), GroupBox2),
        "RadioButton1");
    RadioButton1->setChecked(true);
    RadioButton2 =
        named(new QRadioButton(QStringLiteral("Вместить снимок без потерь частей изображения"), GroupBox2),
              "RadioButton2");
    auto* placements = new QVBoxLayout(GroupBox2);
    placements->addWidget(RadioButton1);
    placements->addWidget(RadioButton2);
    CheckBox1 = named(new QCheckBox(QStringLiteral("Исправить \"Красные глаза\""), this), "CheckBox1");

    ToolbarButton971 = named(new QPushButton(QStringLiteral("Добавить в заказ"), this), "ToolbarButton971");
    ToolbarButton972 = named(new QPushButton(QStringLiteral(" Отмена"), this), "ToolbarButton972");
    SpeedButton1 = named(new QPushButton(QStringLiteral(" Прервать "), this), "SpeedButton1");
    // Push buttons in a QDialog are auto-default otherwise, and Enter in the quantity box would
    // press one of them.
    for (QPushButton* button : {BtnRotate, ToolbarButton971, ToolbarButton972, SpeedButton1})
        button->setAutoDefault(false);

    auto* left = new QVBoxLayout;
    left->addWidget(AdvSmoothLabel2);
    left->addWidget(Image321, 1);
    left->addWidget(GradientLabel1);
    auto* below = new QHBoxLayout;
    below->addWidget(Label2, 1);
    below->addWidget(BtnRotate);
    left->addLayout(below);
    auto* right = new QVBoxLayout;
    right->addWidget(AdvSmoothLabel1);
    right->addWidget(RadioGroup2);
    right->addWidget(RadioGroup1);
    right->addWidget(GroupBox3);
    right->addWidget(GroupBox2);
    right->addWidget(CheckBox1);
    right->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ToolbarButton971);
    buttons->addWidget(ToolbarButton972);
    buttons->addWidget(SpeedButton1);
    right->addLayout(buttons);
    auto* main = new QHBoxLayout(this);
    main->addLayout(left, 3);
    main->addLayout(right, 2);

    // A click by the customer forgets the last reported size, so choosing a faulty size again
    // shows its error again.
    connect(RadioGroup2, &TRadioGroup::OnClick, this, [this] {
        m_reportedFormat.clear();
        RadioGroup2Click();
    });
    // The clicked signal comes from the user only; setChecked in code does not raise it, which is
    // why showEvent calls the handler itself.
    connect(RadioButton1, &QRadioButton::clicked, this, &TAddDlg::RadioButton3Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TAddDlg::RadioButton3Click);
    connect(BtnRotate, &QPushButton::clicked, this, &TAddDlg::BtnRotateClick);
    connect(ToolbarButton971, &QPushButton::clicked, this, [this] { LoadNext(false); });
    connect(ToolbarButton972, &QPushButton::clicked, this, [this] { LoadNext(true); });
    // Leaves the whole run without adding the current photo; entries already written stay in the
    // order.
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { done(AbortResult); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->size() - QSize(20, 40));
    setWindowState(Qt::WindowMaximized);
}

// The result is the sheet in pixels: addCurrent creates its target bitmap with exactly these
// sides, or with the two swapped.
QSize TAddDlg::GetPaperFormat(const QString& Format) {
    const TFormatProps p = GetFormatProps(Format, App::Resolution);
    return {int(p.X), int(p.Y)};
}

// False means that no size is chosen or that its properties could not be had; P then keeps its old
// value, and callers leave the frame and the warning as they are.
bool TAddDlg::selectedPaper(QSize& P) {
    const int index = RadioGroup2->ItemIndex();
    if (index < 0)
        return false;
    const QString format = RadioGroup2->Items().at(index);
    try {
        P = GetPaperFormat(format);
        return true;
    } catch (const PravixError& e) {
        // Opening the dialog and showing each photo judge the size again: one report is enough.
        if (format != m_reportedFormat)
            ShowError(e.message());
        m_reportedFormat = format;
        return false;
    }
}

// With SkipCurrent the photo on screen is passed over. Otherwise it is added first, and a failure
// returns before the index moves, so the customer stays on the same photo and can correct the
// choice, try again or skip it.
void TAddDlg::LoadNext(bool SkipCurrent) {
    ShowBlur(this);
    // The cover goes whatever happens below, an error included.
    const auto cover = qScopeGuard([this] { HideBlur(this); });
    try {
        // The index is -1 before the first photo, when there is nothing to add.
        if (!SkipCurrent && CurFile >= 0)
            addCurrent();
    } catch (const std::exception& e) {
        ShowError(errorText(e));
        return;
    }
    ++CurFile;
    // Each photo starts at one print. AddFilesByOneDialog sets its preset quantity after the first
    // call here, so that preset holds for the first photo only.
    Edit1->setValue(1);
    if (CurFile >= Files.size()) {
        accept();
        return;
    }
    // Going through several photos, the caption tells how far along the customer is.
    setWindowTitle(Files.size() > 1
                       ? CropCaption + QStringLiteral(" — %1 из %2").arg(CurFile + 1).arg(Files.size())
                       : CropCaption);
    Image321->Layers().Clear();
    // Both pointed into the list just cleared. Null is what UpdateCropMode, CheckBounds and
    // BtnRotateClick test for before they touch the frame.
    PhotoLayer = nullptr;
    Rubber = nullptr;
    PrepareImage(Files.at(CurFile));
}

// Builds the view for one photo: the picture layer, the frame above it, the warning and the zoom.
// An unreadable file goes through the same steps with an empty bitmap and a size of 0 x 0, so the
// layers exist and only the add button is turned off at the end.
void TAddDlg::PrepareImage(const QString& FileName) {
    if (RadioGroup2->ItemIndex() < 0 && !RadioGroup2->Items().isEmpty())
        RadioGroup2->SetItemIndex(0);
    JpegFile = FileName;
    // Until here the member still belongs to the previous photo; its read is cancelled before
    // another one can start.
    m_fullPhoto.Cancel();
    TBitmap32 shown;
    QSize full;
    if (!ImageReadForCanvas(shown, full, FileName, viewCanvas(), false, true, true) || shown.isNull()) {
        shown = TBitmap32();
        full = QSize(0, 0);
    }
    // When the view already got the photo at full size, that picture also serves for the print and
    // no second decode is started. Otherwise the full read runs while the customer places the
    // frame. After a failed read both sizes are 0 x 0, so no background read starts either.
    m_fullPhoto = shown.size() == full ? TBackgroundRead::Ready(shown) : TBackgroundRead::Start(FileName);
    PicSize = QPoint(full.width(), full.height());
    GradientLabel1->setText(QStringLiteral(" Файл: ") + QFileInfo(FileName).fileName() +
                            QStringLiteral(" Размер: ") + QString::number(PicSize.x()) +
                            QStringLiteral(" х ") + QString::number(PicSize.y()));

    // The layer covers the full photo's extent whatever the bitmap's size: a 6000 x 4000 photo
    // shown from a 1500 x 1000 bitmap gets a scaling of 4 on both axes.
    PhotoLayer = Image321->Layers().Add<TExtBitmapLayer>();
    PhotoLayer->SetScaled(true);
    PhotoLayer->SetBitmap(shown);
    // A reduced picture is stretched over the full one's pixels, where the frame lives.
    if (!shown.isNull())
        PhotoLayer->SetScaling(
            QPointF(double(full.width()) / shown.width(), double(full.height()) / shown.height()));
    PhotoLayer->SetDrawMode(dmBlend);
    shown = TBitmap32();
    Image321->SetExtent(full);

    Rubber = Image321->Layers().Add<TCropLayer>();
    Rubber->SetScaled(true);
    Rubber->SetMouseEvents(true);
    Rubber->SetOptions(FillOptions);
    // The warning speaks of the photo shown, so it is judged again for each photo.
    RadioGroup2Click();
    Image321->Layers().BringToFront(Rubber);
    applyZoom();
    // A photo that could not be read has nothing to print.
    ToolbarButton971->setEnabled(!PhotoLayer->Bitmap().isNull());
}

// The view shows a photo at most at 0.8 of the zoom that fits it into the view, and the view is
// never larger than the screen: more pixels than that would never be seen.
QSize TAddDlg::viewCanvas() const {
    // Screen sizes come in logical pixels, so the ratio turns them into real ones: 1920 x 1080 at
    // ratio 2 is 3840 x 2160, and 0.8 of that asks for 3072 x 1728. Without a screen a plain 1920
    // x 1080 is assumed.
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize area = shownOn ? shownOn->availableSize() * shownOn->devicePixelRatio() : QSize(1920, 1080);
    return area * 0.8;
}

// Centres the frame on the photo at the given scale. A frame of 1800 x 1200 at scale 2 covers 3600
// x 2400, so on a 4000 x 3000 photo it starts at (200, 300). A frame larger than the photo gets a
// negative position and overhangs evenly on both sides.
void TAddDlg::placeFrame(double Scale) {
    const double w = PicSize.x(), h = PicSize.y();
    const QSize f = Rubber->Size();
    Rubber->SetScaling(QPointF(Scale, Scale));
    Rubber->SetPosition(QPointF((w - f.width() * Scale) / 2, (h - f.height() * Scale) / 2));
}

// Places the frame anew for the chosen paper and mode, which drops whatever the customer had moved
// or turned. Filling takes the largest paper-shaped frame inside the photo; fitting takes the
// smallest one that holds the whole photo.
void TAddDlg::UpdateCropMode() {
    QSize P;
    if (!Rubber || !selectedPaper(P) || P.isEmpty())
        return;
    const double w = PicSize.x(), h = PicSize.y();
    // Size, scaling and position change one after another below, and CheckBounds must not correct
    // the half-set states. In fit mode the handler stays off, because it would shrink the
    // overhanging frame back into the photo.
    Rubber->SetOnChange(nullptr);
    QSize f = P;
    if (RadioButton1->isChecked()) {
        Rubber->SetOptions(FillOptions);
        const QSize photo(PicSize.x(), PicSize.y());
        if ((isLandscape(photo) && isPortrait(P)) || (isPortrait(photo) && isLandscape(P)))
            f.transpose();
        Rubber->SetSize(f);
        // The smaller ratio keeps both sides inside. For a 4000 x 3000 photo and 1200 x 1800 paper
        // the frame is turned to 1800 x 1200; the ratios are 2.22 and 2.5, so it covers 4000 x
        // 2667.
        placeFrame(std::min(w / f.width(), h / f.height()));
        Rubber->SetOnChange([this](TTransformationLayer*) { CheckBounds(); });
        Rubber->SetMouseEvents(true);
    } else {
        // The scale needed to hold the photo with the paper as it stands, and with it turned; the
        // smaller one leaves less blank paper. A 4000 x 3000 photo on 1200 x 1800 paper needs 3.33
        // upright but 2.5 turned, so the frame becomes 1800 x 1200 and covers 4500 x 3000.
        const double a = std::max(w / P.width(), h / P.height());
        const double b = std::max(h / P.width(), w / P.height());
        if (b < a)
            f.transpose();
        Rubber->SetSize(f);
        placeFrame(b < a ? b : a);
        Rubber->SetOptions(FitOptions);
        Rubber->SetMouseEvents(false);
    }
}

// Runs on changes of the frame in fill mode and brings it back inside the photo. The order
// matters: the top left corner is moved in first, then the size is cut down, and last the frame is
// pulled back from the right and bottom edges. By then it is no larger than the photo, so that
// pull cannot push it past the left or top.
void TAddDlg::CheckBounds() {
    if (!Rubber)
        return;
    const TTransformationLayer::TChangeHandler handler = Rubber->OnChange();
    // The corrections below are changes too and would call this method again; the handler returns
    // at the end.
    Rubber->SetOnChange(nullptr);
    const double w = PicSize.x(), h = PicSize.y();
    const double fw = Rubber->Size().width(), fh = Rubber->Size().height();
    // Inside out, or so thin that no whole photo pixel is left to print.
    if (fw * Rubber->Scaling().x() < 1 || fh * Rubber->Scaling().y() < 1)
        Rubber->Cancel();
    QPointF pos = Rubber->Position();
    if (pos.x() < 0 || pos.y() < 0)
        Rubber->SetPosition(QPointF(std::max(pos.x(), 0.0), std::max(pos.y(), 0.0)));
    if (fw * Rubber->Scaling().x() > w || fh * Rubber->Scaling().y() > h) {
        // One factor for both axes keeps the paper's proportions. A frame of 1800 x 1200 dragged
        // to scale 2.5 would be 4500 wide on a 4000 x 3000 photo; the ratios 2.22 and 2.5 bring it
        // to 2.22.
        const double s = std::min(w / fw, h / fh);
        Rubber->SetScaling(QPointF(s, s));
    }
    pos = Rubber->Position();
    const QPointF scaling = Rubber->Scaling();
    if (fw * scaling.x() + pos.x() > w)
        pos.setX(w - fw * scaling.x());
    if (fh * scaling.y() + pos.y() > h)
        pos.setY(h - fh * scaling.y());
    if (pos != Rubber->Position())
        Rubber->SetPosition(pos);
    Rubber->SetOnChange(handler);
}

// Swaps the frame's sides and places it again, centred and as large as the photo allows. The sheet
// needs no turn here, since addCurrent takes its orientation from the frame.
void TAddDlg::BtnRotateClick() {
    if (!Rubber)
        return;
    // Held back as in CheckBounds: between the new size and the new scale the frame may reach
    // outside the photo.
    const TTransformationLayer::TChangeHandler handler = Rubber->OnChange();
    Rubber->SetOnChange(nullptr);
    Rubber->SetSize(Rubber->Size().transposed());
    const QSize f = Rubber->Size();
    placeFrame(std::min(double(PicSize.x()) / f.width(), double(PicSize.y()) / f.height()));
    Rubber->SetOnChange(handler);
    Image321->viewport()->update();
}

void TAddDlg::Check_Size_Image(QSize B, int XSize, int YSize) {
    // RadioGroup2Click passes the size of the whole photo, so moving or shrinking the frame does
    // not change the warning.
    Label2->setVisible(IsLowResolution(B, QSize(XSize, YSize)));
}

void TAddDlg::RadioGroup2Click() {
    QSize P;
    if (!selectedPaper(P))
        return;
    if (PhotoLayer)
        Check_Size_Image(QSize(PicSize.x(), PicSize.y()), P.width(), P.height());
    UpdateCropMode();
}

void TAddDlg::RadioButton3Click() {
    UpdateCropMode();
    // Turning by hand belongs to filling only; when fitting, UpdateCropMode picks the better
    // orientation itself.
    BtnRotate->setEnabled(RadioButton1->isChecked());
}

void TAddDlg::applyZoom() {
    // An unread photo has zero sides, which the scale below would divide by.
    if (PicSize.x() <= 0 || PicSize.y() <= 0)
        return;
    const QSize area = Image321->viewport()->size();
    // The tighter axis decides, and 0.8 leaves a margin around the photo where an overhanging
    // frame can be seen. A view of 1000 x 700 and a photo of 4000 x 3000 give 0.8 x 0.233, about
    // 0.187.
    Image321->SetScale(0.8 *
                       std::min(double(area.width()) / PicSize.x(), double(area.height()) / PicSize.y()));
}

void TAddDlg::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Presets were set without running the handlers: the frame and the turn button follow them.
    if (!Event->spontaneous())
        RadioButton3Click();
}

bool TAddDlg::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Image321->viewport() && Event->type() == QEvent::Resize)
        applyZoom();
    // The event is only watched, not consumed, so the viewport still gets its resize.
    return QDialog::eventFilter(Watched, Event);
}

// Renders the framed part onto a white sheet and has it written as an order entry. Whatever is
// missing is reported by throwing, which LoadNext turns into a message without leaving the photo.
// No entry file is touched before writeEntry.
void TAddDlg::addCurrent() {
    if (!PhotoLayer || !Rubber || PhotoLayer->Bitmap().isNull())
        throw PravixError(QStringLiteral("Не удалось прочитать снимок ") + QFileInfo(JpegFile).fileName());
    if (RadioGroup1->ItemIndex() < 0)
        throw PravixError(QStringLiteral("Не выбран тип бумаги."));
    if (RadioGroup2->ItemIndex() < 0)
        throw PravixError(QStringLiteral("Не выбран размер отпечатка."));
    const QString format = RadioGroup2->Items().at(RadioGroup2->ItemIndex());
    const QSize P = GetPaperFormat(format);

    const QPointF scaling = Rubber->Scaling(), pos = Rubber->Position();
    const QSize size = Rubber->Size();
    // The frame's size on the photo, needed here only to tell which way it lies.
    const QSize F(qRound(size.width() * scaling.x()), qRound(size.height() * scaling.y()));
    QSize T = P;
    // The sheet follows the frame: paper of 1200 x 1800 under a frame covering 4000 x 2667 becomes
    // 1800 x 1200. A frame that comes out square turns the sheet as well, because equal sides pass
    // both tests.
    if ((isLandscape(P) && F.width() <= F.height()) || (isPortrait(P) && F.height() <= F.width()))
        T.transpose();
    TBitmap32 target(T, QImage::Format_ARGB32);
    if (target.isNull())
        throw PravixError(
            QStringLiteral("Недостаточно памяти для листа %1 x %2").arg(T.width()).arg(T.height()));
    target.fill(0xFFFFFFFF);

    // The print is made from the full picture whatever the view showed.
    QString reason;
    const TBitmap32 photo = m_fullPhoto.Get(&reason);
    if (photo.isNull())
        throw PravixError(QStringLiteral("Не удалось прочитать снимок ") + QFileInfo(JpegFile).fileName() +
                          (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    const QPoint origin = PhotoLayer->Position().toPoint();
    const QRect photoRect(origin, photo.size());
    // A QRect built from two points includes the second one, hence the step back by one. Edges are
    // rounded, not the size: a top of 166.67 and a bottom of 2833.33 become rows 167 to 2832,
    // which is 2666 rows.
    const QRect frame(
        QPoint(qRound(pos.x()), qRound(pos.y())),
        QPoint(qRound(pos.x() + size.width() * scaling.x()), qRound(pos.y() + size.height() * scaling.y())) -
            QPoint(1, 1));
    // The framed part read in place: copying a 24-MP photo first would cost as much as a decode.
    const QRect part = (photoRect & frame).translated(-origin);
    // The bitmap starts at the part's first pixel, four bytes per column, and steps by the photo's
    // own line length, so photo must outlive region. Pictures of another depth do not fit this
    // arithmetic and are copied.
    TBitmap32 region = part.isEmpty() || photo.depth() != 32
                           ? photo.copy(part)
                           : TBitmap32(photo.constScanLine(part.top()) + part.left() * 4, part.width(),
                                       part.height(), photo.bytesPerLine(), photo.format());
    FlattenOnWhite(region);

    const QString cubic = QString::fromLatin1(App::ResamplerKernelName);
    SetKernelResampler(region, cubic);
    SetKernelResampler(target, cubic);
    // When filling, the region has the sheet's proportions up to rounding. When fitting, the frame
    // reaches past the photo, so the region is the whole photo.
    if (RadioButton1->isChecked())
        CentralCropBmp(target, region);
    else
        FitBmpToAnother(target, region);
    BM = target.convertToFormat(QImage::Format_RGB888);

    CropMode = QStringLiteral("Как есть");
    RedEye = CheckBox1->isChecked();
    PaperFormat = format;
    PaperTexture = RadioGroup1->Items().at(RadioGroup1->ItemIndex());
    Qty = Edit1->value();
    // The choices are stored before the files are written, so they are kept even if writing fails.
    // The value 2 stands for fitting; AddFilesByOneDialog reads it back as anything above 1.
    m_settings.RadioButton1_3 = RadioButton1->isChecked() ? 1 : 2;
    m_settings.RadioGroup1 = RadioGroup1->ItemIndex();
    m_settings.RadioGroup2 = RadioGroup2->ItemIndex();
    m_settings.Qty = Qty;

    writeEntry();
    // Reached only when writeEntry did not throw, so failed photos are not counted.
    ++m_added;
}

// Writes the print record, the picture, the thumbnail and the notes, and lists the entry last. The
// lock is held until the function is left, so removing a failed entry happens under it too.
void TAddDlg::writeEntry() {
    // Only while the photo's files are written: the user may look at one photo for minutes.
    const OrderLock lock;
    // The name is claimed at once, so two photos of one name never share files.
    const OrderEntryNames names = ReserveOrderEntry(OrderFolder(), JpegFile);
    // The names are reserved before the try block: if that step throws, there is no entry to take
    // back.
    try {
        TDPOF record;
        record.setPaperFormat(PaperFormat);
        record.setPaperTexture(PaperTexture);
        record.setCrop(CropMode);
        record.setQty(Qty);
        record.setRedEye(RedEye);
        record.SaveToFile(names.dpof);

        QString reason;
        // Success is judged by an empty reason and by the file on disk; a missing file has size 0
        // and fails like an empty one.
        ImageSave(BM, names.pic, imJpeg, App::QUALITY, false, &reason);
        if (!reason.isEmpty() || QFileInfo(names.pic).size() <= 0)
            throw PravixError(ImageSaveError(names.pic, reason));

        // Thumbnails are a plain stretch: rows and columns are dropped, not averaged.
        const double k = double(ThumbnailSize) / std::max(BM.width(), BM.height());
        // The longer side becomes ThumbnailSize and the other follows: were it 180, an 1800 x 1200
        // sheet would give k = 0.1 and a thumbnail of 180 x 120.
        const QSize thumbSize(int(std::lround(BM.width() * k)), int(std::lround(BM.height() * k)));
        const TBitmap32 thumb = BM.scaled(thumbSize, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                    .convertToFormat(QImage::Format_ARGB32);
        if (!SaveJpeg(thumb, PendingThumbnail(names), App::QUALITY))
            throw PravixError(QStringLiteral("Не удалось записать файл %1").arg(names.jm));
        // The grid and the send show what the warning told here.
        MarkIfLowResolution(names.jm, QSize(PicSize.x(), PicSize.y()), GetPaperFormat(PaperFormat));
        WriteEntrySource(names.jm, JpegFile, QSize(PicSize.x(), PicSize.y()));
        // The fingerprint is computed from the small picture, so the size of the original photo
        // has to be added by hand.
        TFingerprint print = PictureFingerprint(thumb);
        print.photo = QSize(PicSize.x(), PicSize.y());
        WriteEntryFingerprint(names.jm, print);
        // Listed last, once its notes are there too: a kill leaves the entry whole or unlisted.
        ListNewEntry(names);
    } catch (...) {
        // A half-written entry would be counted and sent: take it out again.
        RemoveNewEntry(names);
        // Passed on so that LoadNext can show the reason and keep the photo on screen.
        throw;
    }
}

// Fills the dialog, loads the first photo, applies the presets and runs it. The result is the
// number of entries added, which does not depend on how the dialog was closed: entries written
// before an abort still count.
int AddFilesByOneDialog(QWidget* Parent, const QStringList& Files, const QStringList& Formats,
                        const QStringList& Papers, TAddSettings& Settings, bool SecondPaperPreset) {
    if (Files.isEmpty())
        return 0;
    TAddDlg dlg(Settings, Parent);
    AdjustForm(&dlg);
    dlg.RadioGroup1->SetItems(Papers);
    dlg.RadioGroup2->SetItems(Formats);
    dlg.Files = Files;
    // LoadNext steps forward before it loads, so -1 makes file 0 the first one.
    dlg.CurFile = -1;
    dlg.LoadNext(true);
    // Presets out of range (the catalog changed since) choose nothing; a print size is needed.
    if (Settings.RadioButton1_3 > 1)
        dlg.RadioButton2->setChecked(true);
    else
        dlg.RadioButton1->setChecked(true);
    // With one paper only, the preset address starts on it, as in the bulk dialog.
    dlg.RadioGroup1->SetItemIndex(SecondPaperPreset ? (Papers.size() > 1 ? 1 : 0) : Settings.RadioGroup1);
    dlg.RadioGroup2->SetItemIndex(Settings.RadioGroup2);
    // An index that selected nothing falls back to the first size, since the frame cannot be
    // placed without one.
    if (dlg.RadioGroup2->ItemIndex() < 0)
        dlg.RadioGroup2->SetItemIndex(0);
    // Has to follow LoadNext, which puts the quantity back to 1.
    if (Settings.Qty > 0)
        dlg.Edit1->setValue(Settings.Qty);
    // The first photo was judged against the size chosen at load time; this repeats the warning
    // and the frame for the preset one.
    dlg.RadioGroup2Click();
    dlg.exec();
    return dlg.AddedCount();
}
