/*
 * Adds up an order's print records into the text the lab prices by, and decides whether the
 * contact slots are filled enough to go on. GetOrderStatistic loads one record per thumbnail and
 * hands the list to OrderStatisticOf, which groups them in order of first appearance and only then
 * swaps stored names for the price list's. The contact check has a silent form and one that also
 * tells the user why it failed.
 */
#include "OrderStatistic.h"

#include "common/AppValues.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "net/HttpUtils.h"
#include "order/DPOFU.h"

#include <QList>
#include <algorithm>

namespace {

// The lab stores these texts in 50-character fields.
constexpr int MaxItemText = 50;

// Serves both as the grouping key of the red-eye line and as the mark applyDisplayNames looks for,
// so the two must keep using the same text.
const QString RedEyeName = QStringLiteral("RedEye");

// The names the lab's price list knows the crop modes by.
void applyDisplayNames(TBillItem& item) {
    if (item.Name == RedEyeName) {
        item.Name = QStringLiteral("Прочее");
        item.Format = QStringLiteral("Красные глаза");
    }
    static const QList<QPair<QString, QString>> names{
        {QStringLiteral("Как есть"), QStringLiteral("Фотопечать")},
        {QStringLiteral("Stereo"), QStringLiteral("Стерео-Открытки")},
        {QStringLiteral("Календарь"), QStringLiteral("Календари")},
        {QStringLiteral("Открытка"), QStringLiteral("Открытки")},
        {QStringLiteral("Квартальный календарь"), QStringLiteral("Квартальные календари")},
    };
    // No shown name equals a stored one, so running on after a match cannot rename an item twice;
    // a new pair has to keep that. Names outside the table pass unchanged.
    for (const auto& [stored, shown] : names)
        if (item.Name == stored)
            item.Name = shown;
}

// Removes characters with codes 0 to 32 at both ends.
QString trimControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

} // namespace

const QString MissingContactMessage = QStringLiteral("Отсутствует необходимая контактная информация!") +
                                      QStringLiteral("\n\r") +
                                      QStringLiteral("Зайдите в настройки и дополните информацию о себе.");

bool ContactDataComplete(const std::array<QString, 6>& user) {
    const QString company = user[0].trimmed();
    // Slots 2 and 3 are not checked, so they may stay empty.
    return !company.isEmpty() && company != QLatin1String("2") && !user[1].trimmed().isEmpty() &&
           !user[4].trimmed().isEmpty() && !user[5].trimmed().isEmpty();
}

bool CheckContactData(const std::array<QString, 6>& user) {
    if (ContactDataComplete(user))
        return true;
    if (App::UnreadablePasswords().account && user[5].isEmpty())
        // Not "fill in the settings": the password is there, the keyring does not give it back.
        ShowError(AccountPasswordUnavailable);
    else
        ShowInfo(MissingContactMessage);
    return false;
}

QString GetOrderStatistic(const QStringList& files) {
    QList<TDPOF> records;
    records.reserve(files.size());
    for (const QString& file : files)
        records.append(TDPOF::LoadFromFile(file + QStringLiteral(".dpof")));
    return OrderStatisticOf(records);
}

QString OrderStatisticOf(const QList<TDPOF>& records) {
    QList<TBillItem> items;
    for (const TDPOF& record : records) {
        // No else follows: a red-eye record counts once here and once more below as a print. Two
        // records of 2 and 3 copies, equal in crop, format and paper, the first with red-eye, give
        // a red-eye quantity of 2 and a print quantity of 5.
        if (record.RedEye()) {
            auto it = std::find_if(items.begin(), items.end(),
                                   [](const TBillItem& item) { return item.Name == RedEyeName; });
            if (it != items.end())
                it->Qty += record.Qty();
            else
                items.append({RedEyeName, QString(), QString(), record.Qty()});
        }
        // Looked up by the whole texts, but stored cut: a long text starts a new line each time.
        auto it = std::find_if(items.begin(), items.end(), [&](const TBillItem& item) {
            return item.Name == record.Crop() && item.Format == record.PaperFormat() &&
                   item.Texture == record.PaperTexture();
        });
        if (it != items.end())
            it->Qty += record.Qty();
        else
            items.append({record.Crop().left(MaxItemText), record.PaperFormat().left(MaxItemText),
                          record.PaperTexture().left(MaxItemText), record.Qty()});
    }
    QString text;
    // Renamed only now, on a copy, because the searches above compare stored names.
    for (TBillItem item : items) {
        applyDisplayNames(item);
        text += item.Name + QLatin1Char('=') + item.Format + QLatin1Char('=') + QString::number(item.Qty) +
                QLatin1Char('=') + item.Texture + LR;
    }
    // Drops the line break after the last item; no records give an empty text.
    return trimControls(text);
}
