#include "FileDialogs.h"

#include "common/RussianFormat.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {

// The file model's columns as the dialog's detail view shows them.
constexpr int SizeColumn = 1;
constexpr int DateColumn = 3;

// The dialog's file model with the size and date columns written the Russian way.
class RussianFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && (index.column() == SizeColumn || index.column() == DateColumn)) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                const QFileInfo info = files->fileInfo(mapToSource(index));
                if (index.column() == DateColumn)
                    return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
                if (info.isFile())
                    return FormatBytes(info.size());
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

void PrepareFileDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new RussianFileColumns(&dialog));
    // Qt's translation calls it "Каталог:", a word of programmers.
    if (dialog.fileMode() == QFileDialog::Directory)
        dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Папка:"));
}
