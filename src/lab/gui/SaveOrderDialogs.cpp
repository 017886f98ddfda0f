/*
 * Runs the saving of an order from the customer's side: checks, surname, progress, and the closing
 * message with the offer to open the folder. SaveOrder does the work and reports through
 * ProgressDialogUi, which holds a dialog only between saveStarted and saveFinished. ChooseSavePath
 * is separate and changes the folder setting.
 */
#include "SaveOrderDialogs.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/gui/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <memory>

namespace {

// The progress of the move or of the deciphering, in place of the shell's progress window.
class ProgressDialogUi final : public SaveOrderUi {
public:
    explicit ProgressDialogUi(QWidget* owner) : m_owner(owner) {}

    void saveStarted(TSaveMode mode, const QString& target, int items) override {
        const QString what = mode == TSaveMode::Lab ? QStringLiteral("Сохранение снимков в ")
                                                    : QStringLiteral("Перенос заказа в ");
        // The null button text leaves out the cancel button, so the dialog offers no way to stop a
        // save halfway.
        m_dialog = std::make_unique<QProgressDialog>(what + target, QString(), 0, items, m_owner);
        m_dialog->setObjectName(QStringLiteral("SaveProgress"));
        m_dialog->setWindowTitle(QStringLiteral("Сохранение заказа"));
        // For a modal progress dialog setValue also processes events, which keeps it painted while
        // the save occupies this thread.
        m_dialog->setWindowModality(Qt::WindowModal);
        // A save expected to take under half a second shows no dialog, which avoids a flicker.
        m_dialog->setMinimumDuration(500);
        m_dialog->setValue(0);
    }
    void saveProgress(int done, const QString&) override {
        if (m_dialog)
            m_dialog->setValue(done);
    }
    void saveFinished(const TSaveResult&) override { m_dialog.reset(); }

private:
    QWidget* m_owner;
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace

void SaveOrderInteractive(QWidget* owner, const TSaveSettings& settings, const std::function<void()>& saved) {
    // Checked first, so that nobody is asked for a surname when there is nothing to save.
    if (!OrderHasPictures(settings.orderFolder)) {
        ShowInfo(SaveText::NoPhotos);
        return;
    }
    const QString surname = AskSurname();
    if (surname.isEmpty())
        return;
    ProgressDialogUi ui(owner);
    TSaveResult result;
    try {
        result = SaveOrder(settings, surname, ui);
    } catch (const PravixError& e) {
        ShowError(e.message());
        return;
    }
    // Called for an incomplete save too, since some photos may have moved; an exception returns
    // earlier and skips it.
    if (saved)
        saved();
    if (!result.complete()) {
        ShowError(result.message());
        return;
    }
    // The window is empty now: the customer is told where the order went and can go there.
    if (Confirm(SavedMessage(result)) == mrYes)
        OpenFolder(result.target);
}

QString SavedMessage(const TSaveResult& result) {
    const QString moved = result.mode == TSaveMode::Lab
                              ? QStringLiteral("Снимки заказа перенесены из окна программы в папку:")
                              : QStringLiteral("Заказ перенесен из окна программы в папку:");
    return result.message() + QLatin1Char('\n') + moved + QLatin1Char('\n') +
           QDir::toNativeSeparators(result.target) + QStringLiteral("\nОткрыть эту папку?");
}

void ChooseSavePath(QWidget* owner, const QString& dataDir, QString& savePath) {
    QFileDialog dlg(owner, SaveText::FolderCaption);
    dlg.setObjectName(QStringLiteral("FolderDlg"));
    dlg.setFileMode(QFileDialog::Directory);
    PrepareFileDialog(dlg);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // If the stored folder no longer exists, the chooser opens at its own default place.
    if (QFileInfo(savePath).isDir())
        dlg.setDirectory(savePath);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString folder = QFileInfo(dlg.selectedFiles().first()).absoluteFilePath();
    try {
        // The order matters: if writing throws, savePath still holds the old folder and agrees
        // with what was stored before.
        WriteSavePath(dataDir, folder);
        savePath = folder;
    } catch (const PravixError& e) {
        ShowError(e.message());
    }
}
