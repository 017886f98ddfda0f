#pragma once

#include "lab/Bill.h"

#include <QDialog>

class TLabPageBrowser;
class QPushButton;

// The lab's price page for this customer, requested while the window is being created.
class TOnlinePriceForm : public QDialog {
    Q_OBJECT
public:
    TOnlinePriceForm(const TLabAccess& access, QWidget* parent = nullptr);

    // Asks the server for the page and shows it; a failed request is told and leaves the page
    // empty.
    void UpdatePrice();

    TLabPageBrowser* WebBrowser1 = nullptr;
    QPushButton* ToolbarButton972 = nullptr;

private:
    TLabAccess m_access;
};

// The "Прайс-лист" command: the window, modal over parent, asked anew every time.
void GetPrice(QWidget* parent, const TLabAccess& access);
