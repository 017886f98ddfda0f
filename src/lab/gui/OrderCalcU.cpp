/*
 * Shows an HTML page of the lab in a modal window and fills in its pictures as they arrive.
 * setPage collects the picture names, resolves them to http(s) addresses and shows the text before
 * it asks the fetcher for them. An arrival lands in m_pictures, keyed by its address, and marks
 * the document dirty so that the layout picks the picture up. The document's resource lookups are
 * routed to the browser's loadResource, which answers from m_pictures alone. The dialog around it
 * turns its buttons and any other closing into the modal results BillSend and BillCancel.
 */
#include "OrderCalcU.h"

#include "common/AnsiText.h"
#include "common/gui/FormUtils.h"
#include "net/PictureFetcher.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QVBoxLayout>
#include <functional>

namespace {

// A page of the lab names a handful of pictures; more than this is not a bill.
constexpr int MaxPictures = 64;

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the window
    // could then answer the bill by accident.
    button->setAutoDefault(false);
    return button;
}

// The picture names of an HTML text, in document order, without repeats.
QList<QUrl> pictureNames(const QString& html) {
    // This document is only walked for its image fragments and is never shown; the visible one is
    // filled separately by setHtml.
    QTextDocument document;
    document.setHtml(html);
    QList<QUrl> names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QUrl name(format.toImageFormat().name());
            if (!names.contains(name))
                names.append(name);
        }
    return names;
}

// A document that takes its resources only from its browser: QTextDocument's own fallback would
// read any local file a page names.
class LabDocument : public QTextDocument {
public:
    LabDocument(std::function<QVariant(int, const QUrl&)> loader, QObject* parent)
        : QTextDocument(parent), m_loader(std::move(loader)) {}

protected:
    QVariant loadResource(int type, const QUrl& name) override { return m_loader(type, name); }

private:
    std::function<QVariant(int, const QUrl&)> m_loader;
};

} // namespace

TLabPageBrowser::TLabPageBrowser(const TLabAccess& access, QWidget* parent)
    : QTextBrowser(parent), m_access(access), m_fetcher(new PictureFetcher(access.proxy, this)) {
    setObjectName(QStringLiteral("WebBrowser1"));
    // setHtml refills this same document for a new page, so the routing set up here holds for
    // later pages too.
    setDocument(
        new LabDocument([this](int type, const QUrl& name) { return loadResource(type, name); }, this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    const QString server = access.server.contains(QStringLiteral("://"))
                               ? access.server
                               : QStringLiteral("http://") + access.server;
    // The closing slash matters: "a.gif" resolves to /highvolume/a.gif, while without the slash it
    // would replace "highvolume" and give /a.gif.
    m_base = QUrl(server + QStringLiteral("/highvolume/"));
    connect(m_fetcher, &PictureFetcher::arrived, this, &TLabPageBrowser::pictureArrived);
    connect(m_fetcher, &PictureFetcher::finished, this, &TLabPageBrowser::picturesDone);
}

void TLabPageBrowser::setPage(const QByteArray& page) {
    const QString html = AnsiText::fromAnsi(page);
    // Dropped before the new text is set, or a picture of the previous page with the same address
    // would be drawn as if it were fresh.
    m_pictures.clear();
    QList<QUrl> urls;
    for (const QUrl& name : pictureNames(html)) {
        const QUrl url = resolve(name);
        // Names that differ may still meet in one address, as "a.gif" and "/highvolume/a.gif" do,
        // so repeats are checked again after resolving. The limit counts the addresses kept: from
        // the 65th on they are not fetched and stay blank.
        if (url.isValid() && !urls.contains(url) && urls.size() < MaxPictures)
            urls.append(url);
    }
    setHtml(html);
    m_fetcher->fetch(urls);
}

bool TLabPageBrowser::fetchingPictures() const {
    return m_fetcher->busy();
}

void TLabPageBrowser::pictureArrived(const QUrl& url, const QByteArray& data) {
    // Without data nothing is stored, so loadResource goes on answering with the blank picture.
    if (data.isEmpty())
        return;
    m_pictures.insert(url, data);
    // Lay the page out again so the picture takes its place and size.
    document()->markContentsDirty(0, document()->characterCount());
}

QUrl TLabPageBrowser::resolve(const QUrl& url) const {
    const QUrl resolved = m_base.resolved(url);
    const QString scheme = resolved.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? resolved : QUrl();
}

QVariant TLabPageBrowser::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource)
        return {};
    const auto it = m_pictures.constFind(resolve(name));
    if (it != m_pictures.constEnd())
        return *it;
    // A picture on its way or lost is blank; an empty answer would make Qt draw a placeholder
    // icon, or read a local file of that name.
    QImage blank(1, 1, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; the fill is what makes it transparent.
    blank.fill(Qt::transparent);
    return blank;
}

TOrderCalc::TOrderCalc(const TLabAccess& access, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OrderCalc"));
    setWindowTitle(QStringLiteral("Информация о заказе"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    WebBrowser1 = new TLabPageBrowser(access, this);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* close = makeButton(QStringLiteral("Button1"), QStringLiteral("Закрыть"), Panel1);
    auto* panel1Layout = new QHBoxLayout(Panel1);
    panel1Layout->addStretch();
    panel1Layout->addWidget(close);
    // The window starts as a bill to be answered; setInformationMode swaps the two panels.
    Panel1->hide();

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* send = makeButton(QStringLiteral("AdvGlowButton1"), QStringLiteral("Отправить"), Panel2);
    auto* cancel = makeButton(QStringLiteral("AdvGlowButton2"), QStringLiteral("Отменить"), Panel2);
    auto* panel2Layout = new QHBoxLayout(Panel2);
    panel2Layout->addStretch();
    panel2Layout->addWidget(send);
    panel2Layout->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WebBrowser1, 1);
    layout->addWidget(Panel1);
    layout->addWidget(Panel2);
    resize(520, 560);
    AdjustForm(this);

    connect(close, &QPushButton::clicked, this, [this] { done(BillSend); });
    connect(send, &QPushButton::clicked, this, [this] { done(BillSend); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(BillCancel); });
}

void TOrderCalc::setPage(const QByteArray& page) {
    WebBrowser1->setPage(page);
}

void TOrderCalc::setInformationMode() {
    Panel2->hide();
    Panel1->show();
}

// QDialog sends Esc and the title bar's close button through here with result 0; callers are to
// see BillCancel instead.
void TOrderCalc::reject() {
    done(BillCancel);
}

// The fetch starts in setPage, and the pictures arrive while exec runs its event loop. The window
// lives on the stack, so its browser and fetcher end with this call.
int TOrderCalcView::showBill(const QByteArray& html, bool confirm) {
    TOrderCalc window(m_access, m_parent);
    window.setPage(html);
    if (confirm)
        window.setWindowTitle(QStringLiteral("Ваш заказ"));
    else
        window.setInformationMode();
    return window.exec();
}
