/*
 * Shows a list of strings as exclusive radio buttons in a grid. Each button's id in the group is
 * its index in the list, which lets the group itself answer which item is chosen; changing the
 * items or the column count lays the grid out again.
 */
#include "RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(const QString& Caption, QWidget* parent)
    : QGroupBox(Caption, parent), FGroup(new QButtonGroup(this)), FLayout(new QGridLayout(this)) {
    FGroup->setExclusive(true);
    FLayout->setContentsMargins(8, 4, 8, 4);
    FLayout->setVerticalSpacing(2);
    // idClicked comes from clicks, not from setChecked(), so SetItemIndex does not trigger
    // OnClick.
    connect(FGroup, &QButtonGroup::idClicked, this, &TRadioGroup::OnClick);
}

void TRadioGroup::SetItems(const QStringList& Items) {
    for (QRadioButton* button : std::as_const(FButtons)) {
        FGroup->removeButton(button);
        delete button;
    }
    FButtons.clear();
    FItems = Items;
    for (int i = 0; i < FItems.size(); ++i) {
        auto* button = new QRadioButton(FItems[i], this);
        FGroup->addButton(button, i);
        FButtons.append(button);
    }
    Arrange();
}

int TRadioGroup::ItemIndex() const {
    // The group gives -1 when no button is checked.
    return FGroup->checkedId();
}

void TRadioGroup::SetItemIndex(int Value) {
    if (Value >= 0 && Value < FButtons.size()) {
        FButtons[Value]->setChecked(true);
        return;
    }
    // An exclusive group never lets the last checked button go by itself.
    if (QAbstractButton* checked = FGroup->checkedButton()) {
        FGroup->setExclusive(false);
        checked->setChecked(false);
        FGroup->setExclusive(true);
    }
}

void TRadioGroup::SetColumns(int Value) {
    FColumns = qMax(1, Value);
    Arrange();
}

void TRadioGroup::Arrange() {
    // Rounded up, and filled column by column: 5 buttons in 2 columns give 3 rows, so button 3
    // starts the second column.
    const int perColumn = qMax(1, int((FButtons.size() + FColumns - 1) / FColumns));
    for (int i = 0; i < FButtons.size(); ++i) {
        FLayout->removeWidget(FButtons[i]);
        FLayout->addWidget(FButtons[i], i % perColumn, i / perColumn);
    }
}
