#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

// A titled group of radio buttons built from a list of texts, filled column by column, with at
// most one item chosen (ItemIndex -1: none). The dialogs fill it with the catalog's lists.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString& Caption, QWidget* parent = nullptr);

    // Replaces the items; nothing is chosen afterwards.
    void SetItems(const QStringList& Items);
    // The texts of the items, in order.
    QStringList Items() const { return FItems; }
    // The chosen item, -1 for none.
    int ItemIndex() const;
    // Chooses item Value; any value outside the items chooses none.
    void SetItemIndex(int Value);
    // Items are spread over this many columns, filled top to bottom.
    int Columns() const { return FColumns; }
    void SetColumns(int Value);
    // The radio button of item Index (for tests and keyboard focus).
    QRadioButton* Button(int Index) const { return FButtons.value(Index); }

signals:
    // The user chose an item.
    void OnClick();

private:
    void Arrange();

    QStringList FItems;
    QList<QRadioButton*> FButtons;
    QButtonGroup* FGroup;
    QGridLayout* FLayout;
    int FColumns = 1;
};
