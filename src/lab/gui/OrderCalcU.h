#pragma once

#include "lab/Bill.h"

#include <QDialog>
#include <QHash>
#include <QTextBrowser>
#include <QUrl>

class PictureFetcher;
class QPushButton;
class QWidget;

// Shows a page of the lab (Windows-1251 HTML). The page shows at once; the pictures it names
// (http and https only) are fetched afterwards through the program's own HTTP client (with its
// proxy), several at once, and drawn as they arrive; one that fails stays blank. Nothing else is
// read, neither local files nor scripts, and links are not followed.
class TLabPageBrowser : public QTextBrowser {
    Q_OBJECT
public:
    TLabPageBrowser(const TLabAccess& access, QWidget* parent = nullptr);

    // Shows page, then starts fetching its pictures.
    void setPage(const QByteArray& page);
    // True while pictures of the page are still on their way.
    bool fetchingPictures() const;

signals:
    // Every picture of the page has arrived or failed.
    void picturesDone();

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QUrl resolve(const QUrl& url) const;
    void pictureArrived(const QUrl& url, const QByteArray& data);

    TLabAccess m_access;
    QUrl m_base;
    PictureFetcher* m_fetcher;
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
