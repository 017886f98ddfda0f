#include "../upload/UploadFixtures.h"
#include "LabServer.h"
#include "ScriptedDialogs.h"
#include "TestAuthority.h"
#include "TestEnv.h"
#include "TinyProxy.h"

#include "lab/Bill.h"
#include "lab/Catalog.h"
#include "lab/DesignOrder.h"
#include "lab/PriceList.h"
#include "lab/Upload.h"
#include "lab/gui/DesignU.h"
#include "net/HttpUtils.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

namespace {

// The exchanges with the lab that tell the user of a failure, each as its window shows it.
enum class Exchange { Bill, Catalog, Places, PriceList, SpecialOrder, Upload };

// Answers the bill and the order dialog like a user who confirms everything.
class ConfirmingUi : public SendOrderUi {
public:
    TLabAccess access;
    int showBill(const QByteArray&, bool) override { return BillSend; }
    bool askOrder(TOrderChoices& choices) override {
        choices.place = LoadPlaces(access).value(0);
        return true;
    }
    void uploadStarted(const QString&) override {}
    void setLabels(const QString&, const QString&) override {}
    void progress(const TUploadProgress&) override {}
    void uploadFinished() override {}
};

class AnsweringView : public BillView {
public:
    int showBill(const QByteArray&, bool) override { return BillSend; }
};

// What the user reads after the exchange failed: the error box, or the text the window puts in
// one (the places and the price list show the error's message as it is).
QString shownAfter(Exchange exchange, const TLabAccess& access) {
    ScriptedDialogs dialogs;
    try {
        switch (exchange) {
        case Exchange::Bill: {
            AnsweringView view;
            ShowTotalSumm(access, QStringLiteral("Фотопечать=10x15=1=Глянец"), view);
            break;
        }
        case Exchange::Catalog: {
            QStringList formats;
            QStringList papers;
            FillPrintFormats(formats, papers, access.server, access.user[4], access.user[5], access.proxy);
            break;
        }
        case Exchange::Places:
            LoadPlaces(access);
            break;
        case Exchange::PriceList:
            RequestPriceList(access);
            break;
        case Exchange::SpecialOrder:
            ShowDesignOrder(nullptr, access, false, false);
            break;
        case Exchange::Upload: {
            const QString folder = OrderFolder();
            addEntry(folder, "p", record("Как есть", "10x15", "Глянец", 1), 5000);
            ConfirmingUi ui;
            ui.access = access;
            SendOrder(access, QString(), ui).run(folder, ListOrder(folder));
            break;
        }
        }
    } catch (const PravixError& e) {
        return e.message();
    }
    return dialogs.texts("error").join(QLatin1Char('|'));
}

// The scripts whose replies an exchange reads first.
QStringList scriptsOf(Exchange exchange) {
    switch (exchange) {
    case Exchange::Bill:
        return {"getbill3.php"};
    case Exchange::Catalog:
        return {"getprintformats_opt.php", "getpapertextures_opt.php"};
    case Exchange::Places:
        return {"places.php"};
    case Exchange::PriceList:
        return {"getprice3.php"};
    case Exchange::SpecialOrder:
        return {"getfullprice.php"};
    case Exchange::Upload:
        // The bill and the places go through; the order's opening gets the oversize reply.
        return {"rcv3.php"};
    }
    return {};
}

const QString ProxyRefused =
    "Прокси-сервер отказал в доступе: проверьте имя пользователя и пароль прокси в настройках.";
const QString CertificateRefused = "Сертификат сервера лаборатории не признан надежным";
const QString TooLarge = "Ответ сервера лаборатории слишком велик";

} // namespace

// Each exchange with the lab tells a refusing proxy, an untrusted certificate and an oversize
// reply in words of their own, not as a lost connection.
class TestLabFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ownWordsForEachFailure_data();
    void ownWordsForEachFailure();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_authority;
    QString m_bigReply;
};

void TestLabFailures::initTestCase() {
    QVERIFY(m_dir.isValid());
    // An authority no one trusts: the program knows only the system's.
    QVERIFY(makeTestAuthority(m_authority));
    m_bigReply = m_dir.filePath("big.txt");
    QFile big(m_bigReply);
    QVERIFY(big.open(QIODevice::WriteOnly));
    const QByteArray block(1024 * 1024, 'x');
    for (qint64 written = 0; written <= MaxReplyBytes; written += block.size())
        QVERIFY(big.write(block) == block.size());
}

void TestLabFailures::ownWordsForEachFailure_data() {
    QTest::addColumn<int>("exchange");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("shown"); // the start of the text the user reads
    const QList<QPair<Exchange, QString>> exchanges{{Exchange::Bill, "bill"},
                                                    {Exchange::Catalog, "catalog"},
                                                    {Exchange::Places, "places"},
                                                    {Exchange::PriceList, "price list"},
                                                    {Exchange::SpecialOrder, "special order"},
                                                    {Exchange::Upload, "upload"}};
    for (const auto& [exchange, name] : exchanges) {
        // The special order's window puts its own words before the error's.
        const QString prefix =
            exchange == Exchange::SpecialOrder ? "Ошибка связи с сервером учета заказов: " : QString();
        QTest::newRow(qPrintable(name + ", wrong proxy password"))
            << int(exchange) << "wrong proxy password" << prefix + ProxyRefused;
        QTest::newRow(qPrintable(name + ", no proxy credentials"))
            << int(exchange) << "no proxy credentials" << prefix + ProxyRefused;
        QTest::newRow(qPrintable(name + ", untrusted certificate"))
            << int(exchange) << "untrusted certificate" << prefix + CertificateRefused;
        // The upload opens its order only after the bill: the opening's own words.
        QTest::newRow(qPrintable(name + ", oversize reply"))
            << int(exchange) << "oversize reply"
            << (exchange == Exchange::Upload ? "Ошибка связи с сервером учета заказов: " + TooLarge
                                             : prefix + TooLarge);
    }
}

void TestLabFailures::ownWordsForEachFailure() {
    QFETCH(int, exchange);
    QFETCH(QString, failure);
    QFETCH(QString, shown);
    const bool tls = failure == "untrusted certificate";
    if (tls && !QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    TestEnv env;
    QStringList flags;
    if (tls)
        flags = tlsFlags(m_authority);
    if (failure == "oversize reply")
        for (const QString& script : scriptsOf(Exchange(exchange)))
            flags << "--reply-file" << script + "=" + m_bigReply;
    LabServer lab(flags);
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    TinyProxy proxy(QStringLiteral("client"), QStringLiteral("s3cret"));
    QVERIFY2(proxy.isRunning(), qPrintable(proxy.error()));
    TLabAccess access{
        tls ? QStringLiteral("https://localhost:%1").arg(lab.port()) : lab.server(), demoUser(), {}};
    if (failure == "wrong proxy password") {
        access.proxy = proxy.settings();
        access.proxy.ProxyPassword = QStringLiteral("wrong");
    } else if (failure == "no proxy credentials") {
        access.proxy = proxy.settings();
        access.proxy.ProxyUsername.clear();
        access.proxy.ProxyPassword.clear();
    }
    const QString text = shownAfter(Exchange(exchange), access);
    QVERIFY2(text.startsWith(shown), qPrintable(text));
    // Nothing of the exchange reached the lab past what it refused.
    if (failure != "oversize reply")
        QVERIFY(lab.requests().isEmpty());
}

QTEST_MAIN(TestLabFailures)
#include "tst_labfailures.moc"
