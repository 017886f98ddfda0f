#pragma once

#include "imaging/AddSettings.h"
#include "imaging/BackgroundRead.h"
#include "imaging/ImgUtils.h"

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QStringList>

class LayerView;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TCropLayer;
class TExtBitmapLayer;
class TRadioGroup;

// The crop dialog's caption; with several photos " — i из N" follows it.
inline const QString CropCaption = QStringLiteral("Добавить снимок к заказу");

// "Добавить снимок к заказу": walks through Files one photo at a time. For each it shows the
// photo under a frame in the proportions of the chosen print size and, on "Добавить в заказ",
// writes the print image (the framed part cropped to fill the paper, or the whole photo fitted
// onto white), its thumbnail and its print record into the order folder. " Отмена" skips the
// photo, " Прервать " closes and keeps what was added. The caller fills RadioGroup1 with the
// paper types and RadioGroup2 with the print sizes, sets Files and CurFile = -1, calls
// LoadNext(true) to show the first photo, presets the choices and runs the dialog modally.
class TAddDlg : public QDialog {
    Q_OBJECT
public:
    // The result after " Прервать " (accepted after the last photo, rejected when closed).
    static constexpr int AbortResult = 3;

    // Settings is updated with the choices of every added photo and must outlive the dialog.
    explicit TAddDlg(TAddSettings& Settings, QWidget* parent = nullptr);

    // Adds the photo shown unless SkipCurrent, then shows the next one or closes after the last.
    // The window is covered by its blurred picture for the whole step; an error while adding is
    // shown, keeps the photo shown and writes nothing.
    void LoadNext(bool SkipCurrent);
    // Shows FileName (an unreadable one as an empty picture) with a new frame over it. The view
    // gets a JPEG decoded only as large as the screen can show it; the full picture, from which
    // the print is made, is decoded meanwhile in the background. The frame is in full-picture
    // pixels either way.
    void PrepareImage(const QString& FileName);
    // Sizes and places the frame for the chosen print size and placement: the largest centred
    // crop of the paper's proportions that the user may move and resize (fill), or the paper
    // outlined around the whole photo (fit).
    void UpdateCropMode();
    // Keeps the frame inside the photo while the user drags it; a drag that turns the frame
    // inside out or thinner than one photo pixel is cancelled back to its previous step.
    void CheckBounds();
    // Shows the resolution warning when a photo of size B is smaller than 70 % of an XSize x
    // YSize print laid in B's orientation.
    void Check_Size_Image(QSize B, int XSize, int YSize);
    // Turns the frame by 90 degrees and centres it again at the largest size that fits.
    void BtnRotateClick();
    // The user picked a print size (or a photo is shown): the warning and the frame follow it.
    void RadioGroup2Click();
    // The user picked a placement: the frame follows it; turning is for the crop only.
    void RadioButton3Click();

    // Pixel size of a print size such as "10x15" at the print resolution, first number as the
    // width. Throws EConvertError for a name that is not two whole numbers.
    static QSize GetPaperFormat(const QString& Format);

    // How many photos this dialog has added to the order.
    int AddedCount() const { return m_added; }

    QStringList Files;
    int CurFile = -1;
    QString JpegFile;
    QPoint PicSize;
    QImage BM;
    bool RedEye = false;
    QString CropMode;
    QString PaperFormat;
    QString PaperTexture;
    int Qty = 1;
    TExtBitmapLayer* PhotoLayer = nullptr;
    TCropLayer* Rubber = nullptr;

    QLabel* AdvSmoothLabel2;
    QLabel* AdvSmoothLabel1;
    LayerView* Image321;
    QLabel* GradientLabel1;
    QLabel* Label2;
    QPushButton* BtnRotate;
    TRadioGroup* RadioGroup2;
    TRadioGroup* RadioGroup1;
    QGroupBox* GroupBox3;
    QSpinBox* Edit1;
    QGroupBox* GroupBox2;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QCheckBox* CheckBox1;
    QPushButton* ToolbarButton971;
    QPushButton* ToolbarButton972;
    QPushButton* SpeedButton1;

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void addCurrent();
    void writeEntry();
    void placeFrame(double Scale);
    void applyZoom();
    // The chosen print size in pixels; false when none is chosen, or when its name is not a
    // print size, which is reported once for each time it is chosen.
    bool selectedPaper(QSize& P);
    QSize viewCanvas() const;

    TAddSettings& m_settings;
    int m_added = 0;
    // The full-resolution picture of the photo shown.
    TBackgroundRead m_fullPhoto;
    // The print size whose conversion error was shown last; a click in the group forgets it.
    QString m_reportedFormat;
};

// Runs the crop dialog over Files as the main window does: the lists fill the print-size and
// paper groups, Settings presets the placement, paper, print size and quantity and receives the
// choices of every added photo, and SecondPaperPreset (the login of the preset address) chooses
// the second paper instead. Returns how many photos were added to the order.
int AddFilesByOneDialog(QWidget* Parent, const QStringList& Files, const QStringList& Formats,
                        const QStringList& Papers, TAddSettings& Settings, bool SecondPaperPreset = false);
