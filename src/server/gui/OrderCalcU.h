#pragma once

#include "server/Bill.h"

#include <QDialog>
#include <QHash>
#include <QTextBrowser>
#include <QUrl>

class QPushButton;
class QWidget;

// Shows a page of the lab (Windows-1251 HTML). Pictures the page names are fetched through the
// program's own HTTP client (with its proxy) before the page is laid out; nothing else is read,
// neither local files nor scripts, and links are not followed.
class TLabPageBrowser : public QTextBrowser {
    Q_OBJECT
public:
    TLabPageBrowser(const TLabAccess& access, QWidget* parent = nullptr);

    // Shows page: decodes it, fetches its pictures, then lays it out.
    void setPage(const QByteArray& page);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QUrl resolve(const QUrl& url) const;

    TLabAccess m_access;
    QUrl m_base;
    QHash<QUrl, QByteArray> m_pictures;
};

// The bill window: the lab's bill page with "Отправить"/"Отменить" (modal results 1 and 2) or,
// for information, "Закрыть" (1). Closing it any other way gives 2.
class TOrderCalc : public QDialog {
    Q_OBJECT
public:
    TOrderCalc(const TLabAccess& access, QWidget* parent = nullptr);

    void setPage(const QByteArray& page);
    // The information form: Panel2 hidden, Panel1 ("Закрыть") shown.
    void setInformationMode();
    void reject() override;

    TLabPageBrowser* WebBrowser1 = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
};

// The bill shown in TOrderCalc, one window per bill, modal over parent.
class TOrderCalcView : public BillView {
public:
    TOrderCalcView(QWidget* parent, const TLabAccess& access) : m_parent(parent), m_access(access) {}
    int showBill(const QByteArray& html, bool confirm) override;

private:
    QWidget* m_parent;
    TLabAccess m_access;
};
