/*
 * Builds the dialog that takes one set of print settings for a whole batch of photos. Two preview
 * pictures are drawn once, during construction, by running the bundled sample through the crop and
 * fit routines, so the user compares real results of both placements. The paper and size groups
 * start without items, and an accepting press needs a choice in each. That press checks the
 * choices first and copies them into the public result fields only when all pass. Cancelling
 * leaves those fields alone, so they mean something only after Accepted.
 */
#include "AllAddDlgU.h"

#include "common/Dialogs.h"
#include "common/gui/FormUtils.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/UpDown.h"
#include "imaging/ImgUtils.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The resource lives in the static gui library: name it so the linker keeps it.
static void initSampleResource() {
    // Q_INIT_RESOURCE does not work inside a namespace, which is why this function stands outside
    // the unnamed one below.
    Q_INIT_RESOURCE(AllAddDlg);
}

namespace {

// Side of the square preview sheet, in pixels.
constexpr int SampleSide = 80;

// The bundled sample photo placed on a square sheet the way a placement prints it.
QPixmap placementPicture(bool crop) {
    // Must come before the ":/imaging" path is opened. It runs once for each of the two pictures,
    // and Qt accepts the repeated call.
    initSampleResource();
    TBitmap32 sample =
        QImage(QStringLiteral(":/imaging/AllAddSample.jpg")).convertToFormat(QImage::Format_ARGB32);
    SetKernelResampler(sample, QString::fromLatin1(CubicKernelName));
    TBitmap32 sheet(SampleSide, SampleSide, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. The white also serves as the bare paper that a fitted
    // photo leaves uncovered.
    sheet.fill(Qt::white);
    if (crop)
        CentralCropBmp(sheet, sample, false);
    else
        FitBmpToAnother(sheet, sample);
    QPainter painter(&sheet);
    painter.setPen(QColor(128, 128, 128));
    // A one-pixel outline reaches one pixel past the given width and height, hence the minus one:
    // on a sheet of 80 it covers pixels 0 to 79.
    painter.drawRect(0, 0, sheet.width() - 1, sheet.height() - 1);
    return QPixmap::fromImage(sheet);
}

// The small arrow that ties a placement's picture to its option.
QPixmap markerPicture() {
    QPixmap marker(12, 12);
    // A new QPixmap is uninitialised too. Transparency lets the dialog's face show around the
    // arrow.
    marker.fill(Qt::transparent);
    QPainter painter(&marker);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 30, 30));
    // The upright side is at x = 11 and the tip at x = 2, so the arrow points left, to the picture
    // in the grid column before it.
    painter.drawPolygon(QPolygonF{QPointF(11, 1), QPointF(11, 11), QPointF(2, 6)});
    return marker;
}

QLabel* pictureLabel(const QString& name, const QPixmap& picture, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(picture);
    // Fixed to the picture's size, so the layout cannot stretch the label.
    label->setFixedSize(picture.size());
    return label;
}

} // namespace

TAllAddDlg::TAllAddDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AllAddDlg"));
    setWindowTitle(QStringLiteral("Добавить все снимки"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    GroupBox2 = new QGroupBox(QStringLiteral(" Кадрирование (размещение на бумаге) "), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    RadioButton1 =
        new QRadioButton(QStringLiteral("Заполнить весь лист бумаги с автообрезкой изображения"), GroupBox2);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    // Radio buttons with the same parent exclude each other, so one placement is chosen from the
    // start and reading this button alone tells which.
    RadioButton1->setChecked(true);
    RadioButton2 =
        new QRadioButton(QStringLiteral("Вместить снимок без потерь частей изображения"), GroupBox2);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    Image1 = pictureLabel(QStringLiteral("Image1"), placementPicture(true), GroupBox2);
    Image2 = pictureLabel(QStringLiteral("Image2"), placementPicture(false), GroupBox2);
    Image3 = pictureLabel(QStringLiteral("Image3"), markerPicture(), GroupBox2);
    Image5 = pictureLabel(QStringLiteral("Image5"), markerPicture(), GroupBox2);
    auto* placements = new QGridLayout(GroupBox2);
    placements->addWidget(Image1, 0, 0);
    placements->addWidget(Image3, 0, 1);
    placements->addWidget(RadioButton1, 0, 2);
    placements->addWidget(Image2, 1, 0);
    placements->addWidget(Image5, 1, 1);
    placements->addWidget(RadioButton2, 1, 2);
    // Spare width goes to the option texts, which keeps the pictures and arrows together at the
    // left.
    placements->setColumnStretch(2, 1);

    RadioGroup2 = new TRadioGroup(QStringLiteral(" Размер отпечатка "), this);
    RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
    RadioGroup2->SetColumns(2);
    RadioGroup1 = new TRadioGroup(QStringLiteral(" Тип бумаги "), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));

    GroupBox1 = new QGroupBox(QStringLiteral(" Количество отпечатков "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    QFont bold = Edit1->font();
    bold.setBold(true);
    Edit1->setFont(bold);
    Edit1->setFixedWidth(48);
    UpDown1 = new TUpDown(Edit1, 1, 100, 1, GroupBox1);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    // Two hundred prints of each are quicker typed than stepped.
    UpDown1->AllowTyping();
    // Measured after the bold font is set, so the height matches the field as it is shown.
    UpDown1->setFixedHeight(Edit1->sizeHint().height());
    QtyError = RefusalLabel(QStringLiteral("QtyError"), GroupBox1);
    QtyError->setText(QtyOverMaxText);
    // Its room is kept while it is hidden, so the dialog does not grow under the mouse.
    QSizePolicy keepRoom = QtyError->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    QtyError->setSizePolicy(keepRoom);
    // The signal's flag drives the label both ways: it appears when the quantity goes over the
    // limit and disappears when it comes back.
    connect(UpDown1, &TUpDown::OnOverMax, QtyError, &QWidget::setVisible);
    auto* qtyBox = new QVBoxLayout(GroupBox1);
    auto* qtyRow = new QHBoxLayout;
    qtyRow->addWidget(Edit1);
    qtyRow->addWidget(UpDown1);
    qtyRow->addStretch();
    qtyBox->addLayout(qtyRow);
    qtyBox->addWidget(QtyError);

    ToolbarButton971 = new QPushButton(QStringLiteral("Добавить в заказ"), this);
    ToolbarButton971->setObjectName(QStringLiteral("ToolbarButton971"));
    ToolbarButton972 = new QPushButton(QStringLiteral("Отмена"), this);
    ToolbarButton972->setObjectName(QStringLiteral("ToolbarButton972"));
    ToolbarButton973 = new QPushButton(this);
    ToolbarButton973->setObjectName(QStringLiteral("ToolbarButton973"));
    ToolbarButton973->setFixedSize(24, 24);
    // It does nothing: flat and out of the Tab order it stays unseen, where raised it showed
    // as an empty button.
    ToolbarButton973->setFlat(true);
    ToolbarButton973->setFocusPolicy(Qt::NoFocus);
    // The two that act are raised: a flat button on the dialog's face was not seen as one.
    for (QPushButton* button : {ToolbarButton971, ToolbarButton972, ToolbarButton973})
        button->setAutoDefault(false);
    // With autoDefault off and no default button set, QDialog has no button to press when Enter is
    // hit.
    connect(ToolbarButton971, &QPushButton::clicked, this, &TAllAddDlg::ToolbarButton971Click);
    connect(ToolbarButton972, &QPushButton::clicked, this, &TAllAddDlg::ToolbarButton972Click);

    auto* right = new QVBoxLayout;
    right->addWidget(RadioGroup1);
    right->addWidget(GroupBox1);
    right->addStretch();
    auto* choices = new QHBoxLayout;
    choices->addWidget(RadioGroup2, 1);
    choices->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ToolbarButton973);
    buttons->addStretch();
    buttons->addWidget(ToolbarButton971);
    buttons->addWidget(ToolbarButton972);
    auto* main = new QVBoxLayout(this);
    main->addWidget(GroupBox2);
    main->addLayout(choices);
    main->addLayout(buttons);
    // The window keeps to its layout's size hint: the user cannot resize it, yet it still adapts
    // when the caller fills the groups after construction.
    main->setSizeConstraint(QLayout::SetFixedSize);
}

// The checks run in order and the first failure ends the press, so one problem is reported at a
// time and the result fields keep their earlier values.
void TAllAddDlg::ToolbarButton971Click() {
    if (RadioGroup2->ItemIndex() < 0) {
        ShowError(QStringLiteral("Не выбран размер отпечатка."));
        return;
    }
    if (RadioGroup1->ItemIndex() < 0) {
        ShowError(QStringLiteral("Не выбран тип бумаги."));
        return;
    }
    // Tested before the position is read. Typing 250, for example, shows the message and selects
    // the number, so the next digits replace it.
    if (UpDown1->OverMax()) {
        QtyError->show();
        Edit1->setFocus();
        Edit1->selectAll();
        return;
    }
    // The index is known not to be negative here. The item's text is stored, not its number.
    PaperFormat = RadioGroup2->Items().at(RadioGroup2->ItemIndex());
    PaperTexture = RadioGroup1->Items().at(RadioGroup1->ItemIndex());
    Qty = UpDown1->Position();
    accept();
}

void TAllAddDlg::ToolbarButton972Click() {
    reject();
}
