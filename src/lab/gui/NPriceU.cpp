/*
 * Shows the lab's price page in a fixed-size modal window. The constructor lays out the page view
 * and the button, then calls UpdatePrice(), so the request has ended, and a failure has been told,
 * before GetPrice() runs the window with exec().
 */
#include "NPriceU.h"

#include "OrderCalcU.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/gui/FormUtils.h"
#include "lab/PriceList.h"

#include <QPushButton>

TOnlinePriceForm::TOnlinePriceForm(const TLabAccess& access, QWidget* parent)
    : QDialog(parent), m_access(access) {
    setObjectName(QStringLiteral("OnlinePriceForm"));
    setWindowTitle(QStringLiteral("Прайс-лист"));
    setFixedSize(555, 474);

    auto* Shader1 = new QWidget(this);
    Shader1->setObjectName(QStringLiteral("Shader1"));
    Shader1->setGeometry(0, 0, 555, 474);
    Shader1->setStyleSheet(QStringLiteral("#Shader1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                          "stop:0 silver, stop:1 palette(button)); }"));
    WebBrowser1 = new TLabPageBrowser(access, this);
    WebBrowser1->setGeometry(4, 4, 547, 427);
    ToolbarButton972 = new QPushButton(QStringLiteral("ОК"), this);
    ToolbarButton972->setObjectName(QStringLiteral("ToolbarButton972"));
    // Keeps 4 pixels to the right and bottom edges: x is 461 and y is 434, just below the page
    // view, which ends at 431.
    ToolbarButton972->setGeometry(555 - 4 - 90, 474 - 4 - 36, 90, 36);
    connect(ToolbarButton972, &QPushButton::clicked, this, [this] { done(1); });
    AdjustForm(this);
    // Needs WebBrowser1, so it comes after the widgets are built.
    UpdatePrice();
}

void TOnlinePriceForm::UpdatePrice() {
    try {
        WebBrowser1->setPage(RequestPriceList(m_access));
    } catch (const PravixError& e) {
        WebBrowser1->setPage({});
        ShowError(e.message());
    }
}

void GetPrice(QWidget* parent, const TLabAccess& access) {
    TOnlinePriceForm form(access, parent);
    form.exec();
}
