/*
 * Collects a product, files, price, quantity and description for one order, checks them, and hands
 * them as a single data record to SendDesignOrder, which reports its progress back through the
 * private overrides at the end of the class. Choosing a group refills the product list, and
 * choosing a product sets the price, so a change at the top runs down to the price field. The
 * sending flag blocks closing and a second send until the exchange returns. The upload counters
 * are reset at a file's start, grown by its blocks and read by the file bar. PriceList has to be
 * set before InitPrice, and InitPrice called before the window is shown.
 */
#include "DesignU.h"

#include "OrderU.h"
#include "common/AppValues.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/UpdateThrottle.h"
#include "common/gui/FileDialogs.h"
#include "common/gui/FormUtils.h"
#include "imaging/gui/BlurOverlay.h"
#include "lab/SettingsStore.h"
#include "lab/TransferProgress.h"
#include "views/ThumbLine.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Six items of the strip fit across the window.
constexpr int StripWidth = 729;
// A lower limit, not a fixed width: a size hint of 300 gives a box 420 wide, a hint of 500 stays
// 500.
constexpr int GroupBoxWidth = 420;

QLabel* captionFor(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

QLabel* figureLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// The throttle's callback uses labels and bars that exist only once the body has run. That holds
// because redraws are requested only from blockSent, during an exchange.
TDesignOrder::TDesignOrder(const TLabAccess& access, bool isMorvik, bool isZoradu, QWidget* parent)
    : QDialog(parent), m_access(access), IsMorvik(isMorvik), IsZoradu(isZoradu),
      m_blockFigures(new UpdateThrottle(
          100,
          [this] {
              // Reads the stored progress when it runs, not when it was requested, so several
              // blocks within one interval end in a single redraw with the newest figures.
              showFigures(m_blockProgress);
              showFileBar();
          },
          this)) {
    setObjectName(QStringLiteral("DesignOrder"));
    setWindowTitle(QStringLiteral("Спецзаказ"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    Images = new TThumbLine(this);
    Images->setObjectName(QStringLiteral("Images"));
    Images->SetThumbSize(100);
    Images->setFixedWidth(StripWidth);
    Button1 = new QPushButton(QStringLiteral("Выбрать фотографии"), this);
    Button1->setObjectName(QStringLiteral("Button1"));

    lstHeader = new QListWidget(this);
    lstHeader->setObjectName(QStringLiteral("lstHeader"));
    lstProduct = new QListWidget(this);
    lstProduct->setObjectName(QStringLiteral("lstProduct"));

    edPrice = new QDoubleSpinBox(this);
    edPrice->setObjectName(QStringLiteral("edPrice"));
    edPrice->setDecimals(2);
    edPrice->setRange(0, DesignMaxPrice);
    edPrice->setSingleStep(0.1);
    edQty = new QSpinBox(this);
    edQty->setObjectName(QStringLiteral("edQty"));
    edQty->setRange(1, DesignMaxQty);
    edQty->setValue(1);
    edComment = new QPlainTextEdit(this);
    edComment->setObjectName(QStringLiteral("edComment"));

    Button2 = new QPushButton(QStringLiteral("Отправить заказ"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a spin box
    // could then press one. It is switched off for the buttons here so that Enter cannot send the
    // order.
    Button2->setAutoDefault(false);
    Button3 = new QPushButton(QStringLiteral("Отмена"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setAutoDefault(false);
    Button1->setAutoDefault(false);

    auto* strip = new QHBoxLayout;
    strip->addWidget(Images);
    strip->addWidget(Button1, 0, Qt::AlignTop);
    auto* lists = new QGridLayout;
    lists->addWidget(captionFor(QStringLiteral("Раздел прайс листа"), lstHeader, this), 0, 0);
    lists->addWidget(captionFor(QStringLiteral("Позиции прайс листа"), lstProduct, this), 0, 1);
    lists->addWidget(lstHeader, 1, 0);
    lists->addWidget(lstProduct, 1, 1);
    auto* fields = new QGridLayout;
    auto* priceLabel = captionFor(QStringLiteral("Цена"), edPrice, this);
    // FormCreate finds the caption by this name and uses the result unchecked, so the two strings
    // must stay equal.
    priceLabel->setObjectName(QStringLiteral("lblPrice"));
    fields->addWidget(priceLabel, 0, 0);
    fields->addWidget(edPrice, 1, 0);
    fields->addWidget(captionFor(QStringLiteral("Количество"), edQty, this), 0, 1);
    fields->addWidget(edQty, 1, 1);
    fields->addWidget(captionFor(QStringLiteral("Описание заказа"), edComment, this), 2, 0, 1, 2);
    fields->addWidget(edComment, 3, 0, 1, 2);
    auto* order = new QHBoxLayout;
    order->addLayout(lists, 3);
    order->addLayout(fields, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Фотографии к заказу"), this));
    layout->addLayout(strip);
    layout->addLayout(order);
    layout->addLayout(buttons);

    // The progress box floats above the window (and above its blurred cover while sending).
    GroupBox1 = new QGroupBox(QStringLiteral("Идет передача заказа"), this);
    // The box is in no layout: exchangeStarted centres it by hand whenever a send begins. Its
    // filled background keeps the widgets underneath from showing through.
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setAutoFillBackground(true);
    StatusLabel = figureLabel("StatusLabel", GroupBox1);
    // The status names the user's files: shown as they are, never read as markup.
    StatusLabel->setTextFormat(Qt::PlainText);
    ProgressBar1 = new QProgressBar(GroupBox1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    lblTotal = figureLabel("lblTotal", GroupBox1);
    lblTotal->setText(QStringLiteral("Всего передано"));
    pbtotal = new QProgressBar(GroupBox1);
    pbtotal->setObjectName(QStringLiteral("pbtotal"));
    lblFileBytes = figureLabel("lblFileBytes", GroupBox1);
    lblOrderBytes = figureLabel("lblOrderBytes", GroupBox1);
    lblRate = figureLabel("lblRate", GroupBox1);
    lblTimeLeft = figureLabel("lblTimeLeft", GroupBox1);
    StopBtn = new QPushButton(QStringLiteral("Прервать"), GroupBox1);
    StopBtn->setObjectName(QStringLiteral("StopBtn"));
    StopBtn->setAutoDefault(false);
    // Only asks the exchange to stop; Button2Click goes on when run() returns. The pointer is null
    // outside a run, because the flow is a local variable there.
    connect(StopBtn, &QPushButton::clicked, this, [this] {
        StopBtn->setEnabled(false);
        if (m_flow)
            m_flow->cancel();
    });
    auto* box = new QGridLayout(GroupBox1);
    box->addWidget(StatusLabel, 0, 0, 1, 2);
    box->addWidget(ProgressBar1, 1, 0, 1, 2);
    box->addWidget(lblFileBytes, 2, 0);
    box->addWidget(lblRate, 2, 1);
    box->addWidget(lblTotal, 3, 0, 1, 2);
    box->addWidget(pbtotal, 4, 0, 1, 2);
    box->addWidget(lblOrderBytes, 5, 0);
    box->addWidget(lblTimeLeft, 5, 1);
    box->addWidget(StopBtn, 6, 0, 1, 2, Qt::AlignHCenter);
    GroupBox1->hide();

    connect(Button1, &QPushButton::clicked, this, &TDesignOrder::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TDesignOrder::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TDesignOrder::Button3Click);
    // currentRowChanged follows the keyboard as well as the mouse. It also fires when code changes
    // the row, which is why the methods that refill the lists block it.
    connect(lstHeader, &QListWidget::currentRowChanged, this, &TDesignOrder::LstHeaderClick);
    connect(lstProduct, &QListWidget::currentRowChanged, this, &TDesignOrder::lstProductClick);

    AdjustForm(this);
    KeepTitleWhole(this);
    // Comes last because it needs the price field and its caption to exist already.
    FormCreate();
}

// The two flags are independent. A hidden or disabled price field still holds the selected
// product's price, and that value is what goes into the order.
void TDesignOrder::FormCreate() {
    if (IsMorvik)
        edPrice->setEnabled(false);
    if (IsZoradu) {
        edPrice->hide();
        findChild<QLabel*>(QStringLiteral("lblPrice"))->hide();
    }
}

// The list is refilled with its signals blocked and the handler is then called once by hand.
// Without the block, clearing and selecting would run the handler on half-filled lists. With an
// empty PriceList no row becomes current, and the product list ends up empty too.
void TDesignOrder::InitPrice() {
    {
        const QSignalBlocker block(lstHeader);
        lstHeader->clear();
        for (const TPriceGroup& group : std::as_const(PriceList))
            lstHeader->addItem(group.Name);
        lstHeader->setCurrentRow(0);
    }
    LstHeaderClick();
}

// Works like InitPrice one level down: a silent refill, then one explicit call. A group without
// products leaves no current row, so the price field keeps its previous value.
void TDesignOrder::LstHeaderClick() {
    {
        const QSignalBlocker block(lstProduct);
        lstProduct->clear();
        if (const TPriceGroup* group = selectedGroup())
            for (const TPriceProduct& product : group->Products)
                lstProduct->addItem(product.Name);
        lstProduct->setCurrentRow(0);
    }
    lstProductClick();
}

// Replaces a price typed by hand with the listed one whenever the selected product changes.
void TDesignOrder::lstProductClick() {
    if (const TPriceProduct* product = selectedProduct())
        edPrice->setValue(product->Item.Price);
    if (IsZoradu)
        UpdateZoraduControls(false);
}

// The row number is the index into PriceList, so lstHeader must keep the same order and must not
// be sorted. The pointer leads into PriceList and is good only while that list is unchanged. No
// current row (-1) gives null.
const TPriceGroup* TDesignOrder::selectedGroup() const {
    const int row = lstHeader->currentRow();
    return row >= 0 && row < PriceList.size() ? &PriceList.at(row) : nullptr;
}

const TPriceProduct* TDesignOrder::selectedProduct() const {
    const TPriceGroup* group = selectedGroup();
    const int row = lstProduct->currentRow();
    return group && row >= 0 && row < group->Products.size() ? &group->Products.at(row) : nullptr;
}

void TDesignOrder::Button1Click() {
    const TPriceGroup* group = selectedGroup();
    const TPriceProduct* product = selectedProduct();
    if (product)
        edPrice->setValue(product->Item.Price);
    QFileDialog OpenDialog1(this);
    OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
    // "*" is what "*.*" means on Windows: every file, with an extension or without.
    OpenDialog1.setNameFilter(QStringLiteral("Все файлы (*)"));
    // The dialog itself limits the choice to one file only when edition, group and product name
    // all match. The name test is case-sensitive and finds the word anywhere in the name.
    const bool oneFile = IsZoradu && group && product && group->Name == DesignText::ZoraduGroup &&
                         product->Name.contains(QStringLiteral("Метрика"));
    OpenDialog1.setFileMode(oneFile ? QFileDialog::ExistingFile : QFileDialog::ExistingFiles);
    PrepareFileDialog(OpenDialog1);
    // The folder the photos were last picked from, here or in the main window.
    if (const QString lastFolder = RememberedPhotoFolder(); !lastFolder.isEmpty())
        OpenDialog1.setDirectory(lastFolder);
    if (OpenDialog1.exec() == QDialog::Accepted) {
        const QStringList chosen = OpenDialog1.selectedFiles();
        RememberPhotoFolder(chosen);
        // The first refusal wins: the magnet rule is asked only when the names have passed. The
        // folder is remembered even if the choice is then refused.
        QString refusal = DesignNamesRefusal(chosen);
        if (refusal.isEmpty() && IsZoradu && group && product)
            refusal = TZoraduRules::For(group->Name, product->Name).magnetRefusal(int(chosen.size()));
        // A choice the lab could not take leaves the strip as it was.
        if (!refusal.isEmpty()) {
            ShowError(refusal);
        } else {
            // A new choice replaces the old one instead of adding to it. Inserting at 0 turns a,
            // b, c into c, b, a.
            Images->Files().Clear();
            for (const QString& file : chosen)
                Images->InsertFile(file, QFileInfo(file).fileName(), 0);
        }
    }
    // Runs after a cancelled dialog as well; for a magnet it brings the quantity in line with the
    // number of files in the strip.
    if (IsZoradu)
        UpdateZoraduControls(false);
}

// Called with false after a selection or file change, it adjusts the fields and keeps quiet about
// wrong counts for photobooks and magnets. Called with true before sending, it shows the refusal
// and returns false. Where no product rules apply the answer is true.
bool TDesignOrder::UpdateZoraduControls(bool isFinal) {
    const TPriceGroup* group = selectedGroup();
    const TPriceProduct* product = selectedProduct();
    if (product)
        edPrice->setValue(product->Item.Price);
    if (!IsZoradu || !group || !product)
        return true;
    const TZoraduRules rules = TZoraduRules::For(group->Name, product->Name);
    const int files = Images->Files().Count();
    if (rules.photobook) {
        // A magnet selected earlier may have left the quantity disabled, so it is opened again
        // here.
        edQty->setEnabled(true);
        const QString refusal = rules.photobookRefusal(files);
        if (isFinal && !refusal.isEmpty()) {
            ShowInfo(refusal);
            return false;
        }
    }
    if (rules.metrika) {
        edQty->setEnabled(true);
        // Surplus files are dropped from the end and the first one in the strip stays: with three
        // files, index 2 goes, then index 1. This happens in both modes, and it does not stop the
        // order.
        if (files > 1) {
            ShowInfo(DesignText::MetrikaOneFile);
            while (Images->Files().Count() > 1)
                Images->Files().Delete(Images->Files().Count() - 1);
            Images->update();
        }
    }
    if (rules.magnet) {
        // One piece per file, so the quantity is not for the user to type. The spin box keeps its
        // own range: with no files, 0 becomes 1.
        edQty->setEnabled(false);
        edQty->setValue(files);
        const QString refusal = rules.magnetRefusal(files);
        if (isFinal && !refusal.isEmpty()) {
            ShowInfo(refusal);
            return false;
        }
    }
    return true;
}

// An empty field gives an empty list, not a list with one empty line. "a\nb\n" gives a and b,
// while "a\n\n" gives a and an empty line, since only one final break is cut.
QStringList TDesignOrder::descriptionLines() const {
    QString text = edComment->toPlainText();
    if (text.isEmpty())
        return {};
    // A memo's last line break does not start another line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Checks run first, then the confirmation, then the order dialog; leaving at any of these points
// sends nothing and keeps the window as it is.
void TDesignOrder::Button2Click() {
    if (FSending)
        return;
    if (Images->Files().Count() == 0) {
        ShowError(DesignText::NoPhotos);
        return;
    }
    if (!IsZoradu) {
        // Spaces and line breaks alone count as no description, though the text that is sent keeps
        // them.
        if (edComment->toPlainText().trimmed().isEmpty()) {
            ShowError(DesignText::NoDescription);
            return;
        }
    } else if (!UpdateZoraduControls(true)) {
        return;
    }
    // Comes after the product rules because those may just have removed files from the strip.
    if (const QString refusal = DesignFilesRefusal(Images->Files().Paths()); !refusal.isEmpty()) {
        ShowError(refusal);
        return;
    }
    // Both pointers lead into PriceList and are used again after two modal dialogs, so nothing may
    // change that list before the data is filled in.
    const TPriceGroup* group = selectedGroup();
    const TPriceProduct* product = selectedProduct();
    if (!group || !product)
        return;
    if (Confirm(DesignConfirmation(group->Name, product->Name, edQty->value())) != mrYes)
        return;
    TOrderForm orderForm(m_access, this);
    if (orderForm.exec() != 1)
        return;

    // The record is filled completely before the exchange starts, so the exchange works from these
    // values and not from the widgets.
    TDesignOrderData data;
    data.group = group->Name;
    data.product = product->Name;
    data.item = product->Item;
    data.price = edPrice->value();
    data.qty = edQty->value();
    data.description = descriptionLines();
    data.files = Images->Files().Paths();
    data.order = orderForm.choices();
    // Set before the run and cleared after it, so closing, cancelling and a second send are
    // refused for its whole length.
    FSending = true;
    SendDesignOrder flow(m_access, App::Order1C(), *this);
    flow.setUserAway([this] { return !isActiveWindow(); });
    // The flow lives on this stack frame. The Stop button may reach it only between this line and
    // the reset after run().
    m_flow = &flow;
    const TDesignResult result = flow.run(data);
    m_flow = nullptr;
    FSending = false;
    // An exchange that did not complete leaves the window open with its entries, ready for another
    // try.
    if (!result.completed())
        return;
    // Must be set before done(), since ShowDesignOrder reads it as soon as the dialog's loop ends.
    FEndProgram = !App::Order1C().isEmpty();
    done(1);
}

void TDesignOrder::Button3Click() {
    if (!FSending)
        done(2);
}

// QDialog calls this for Escape and for the title bar's close button. Going through Button3Click
// gives them result 2 instead of the usual 0, and makes them do nothing during a send.
void TDesignOrder::reject() {
    Button3Click();
}

void TDesignOrder::closeEvent(QCloseEvent* e) {
    // The window goes only through its buttons' results, never in the middle of a send.
    if (FSending) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Redraws at once for each call, without the throttle that blockSent uses.
void TDesignOrder::ProgressEvent(QObject*, const char*, qint64 Len) {
    UploadCurrent += Len;
    showFileBar();
}

void TDesignOrder::showFileBar() {
    // An empty file has nothing left to send: its bar is full.
    const double ratio = UploadTotal > 0 ? double(UploadCurrent) / double(UploadTotal) : 1.0;
    // 512 of 2048 bytes shows 25. If more is counted than the file's size, say 2100 of 2048, the
    // result 103 is cut to 100.
    ProgressBar1->setValue(int(qMin(100.0, std::nearbyint(ratio * 100))));
    // repaint() draws immediately, where update() would wait for control to return to the event
    // loop.
    GroupBox1->repaint();
}

void TDesignOrder::showFigures(const TUploadProgress& progress) {
    const TUploadFigures figures = UploadFigures(progress);
    lblFileBytes->setText(figures.fileBytes);
    lblOrderBytes->setText(figures.orderBytes);
    lblRate->setText(figures.rate);
    lblTimeLeft->setText(figures.timeLeft);
}

void TDesignOrder::exchangeStarted(const TDesignOrderData& data) {
    // No key reaches the window's inputs during the exchange (a dialog opened, a product
    // changed mid-send): each is disabled and given back as it was.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != GroupBox1 && child->isEnabled()) {
            // Only widgets that were enabled are noted, so a price or quantity field that was
            // already off stays off afterwards. The progress box is skipped, otherwise its Stop
            // button would be dead.
            child->setEnabled(false);
            FDisabled.append(child);
        }
    // Counts files, one step per file. The minimum of 1 matters because a QProgressBar with range
    // 0 to 0 shows a busy animation instead of a value.
    pbtotal->setRange(0, qMax(1, int(data.files.size())));
    pbtotal->setValue(0);
    ProgressBar1->setValue(0);
    for (QLabel* label : {lblFileBytes, lblOrderBytes, lblRate, lblTimeLeft})
        label->clear();
    // The previous exchange may have been stopped, which left the button disabled.
    StopBtn->setEnabled(true);
    // Centred in the window's present size: a box 420 wide in a window of 1000 starts at x = 290.
    const QSize size = GroupBox1->sizeHint().expandedTo(QSize(GroupBoxWidth, 0));
    GroupBox1->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                           size.height());
    GroupBox1->show();
    GroupBox1->raise();
}

void TDesignOrder::status(const QString& text) {
    StatusLabel->setText(text);
    GroupBox1->repaint();
}

// The box is raised after the blur is shown, so that the new cover does not end up on top of it.
void TDesignOrder::orderOpened(const QString&) {
    ShowBlur(this);
    GroupBox1->raise();
}

void TDesignOrder::fileStarted(const QString&, qint64 size) {
    // A redraw still waiting from the previous file is dropped before the counters start again for
    // this one.
    m_blockFigures->cancel();
    UploadTotal = size;
    UploadCurrent = 0;
    ProgressBar1->setValue(0);
}

void TDesignOrder::blockSent(qint64 Len, const TUploadProgress& progress) {
    // A block may be a few kilobytes: redrawing for each would cost more than sending it.
    m_blockProgress = progress;
    // For a file of 1000 bytes in blocks of 400, the totals 400 and 800 only request a redraw,
    // while 1200 draws at once, so the end of a file is not held back by the throttle.
    UploadCurrent += Len;
    if (UploadCurrent < UploadTotal)
        m_blockFigures->request();
    else
        m_blockFigures->applyNow();
}

void TDesignOrder::fileDone(const TUploadProgress& progress) {
    // Without this, a delayed redraw could put the older block figures over the final ones set
    // below.
    m_blockFigures->cancel();
    // The lab has the whole file: its bar is full whatever the last block reported.
    ProgressBar1->setValue(ProgressBar1->maximum());
    pbtotal->setValue(progress.photo);
    showFigures(progress);
    GroupBox1->repaint();
}

void TDesignOrder::exchangeFinished(const TDesignResult&) {
    GroupBox1->hide();
    HideBlur(this);
    // The pointers turn null if a widget was destroyed meanwhile, so those are skipped. The list
    // is emptied so that the next exchange records its own set.
    for (const QPointer<QWidget>& child : std::as_const(FDisabled))
        if (child)
            child->setEnabled(true);
    FDisabled.clear();
}

// The price list is loaded before the window is built, so a failure costs only a message. A format
// error is shown with its own text, other errors with the connection text in front. The result is
// true only after a completed order with an accounting number set; cancelling gives false.
bool ShowDesignOrder(QWidget* parent, const TLabAccess& access, bool isMorvik, bool isZoradu) {
    TPriceList list;
    try {
        list = LoadFullPrice(access);
    } catch (const TPriceListFormatError& e) {
        ShowError(e.message());
        return false;
    } catch (const PravixError& e) {
        ShowError(DesignText::ConnectionError + e.message());
        return false;
    }
    TDesignOrder form(access, isMorvik, isZoradu, parent);
    form.PriceList = list;
    form.InitPrice();
    form.exec();
    return form.EndProgram();
}
