/*
 * Runs the pravix-cli program as a child process and checks the JSON it prints for the order list,
 * the info summary, the catalog and the price list. Each test creates a TestEnv first and gives
 * its arguments to cliJson, which hands back the parsed document to be compared value by value.
 * The catalog test also stores an account and starts a LabServer, whose address reaches the
 * program through --server.
 */
#include "LabServer.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"
#include "lab/SettingsStore.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Runs pravix-cli and reads its stdout as one JSON document; a null document when it is not one.
QJsonDocument cliJson(const QStringList& args, int expectedExit = 0) {
    const ProcessRun run = RunProcess(PravixCliBin(), args);
    if (run.exitCode != expectedExit)
        qWarning("exit %d: %s", run.exitCode, run.err.constData());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    // fromJson also reports an error when more text follows the document, so stray output on
    // stdout counts as a failure. The null document returned then gives an empty array() or
    // object(), which lets callers chain without a check.
    return run.exitCode == expectedExit && error.error == QJsonParseError::NoError ? document
                                                                                   : QJsonDocument();
}

void writeDemoUser() {
    std::array<QString, 6> user;
    user[4] = LabServer::DemoEmail;
    user[5] = LabServer::DemoPassword;
    SettingsStore().writeUser(user);
}

// A missing key or a value that is not an array gives an empty list, because toArray() falls back
// to an empty array.
QStringList strings(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list << item.toString();
    return list;
}

} // namespace

class TestCliJson : public QObject {
    Q_OBJECT

private slots:
    void listGivesEachEntrysRecord();
    void infoHasTheKeysOfItsLines();
    void catalogAndPriceListFromTheLab();
};

void TestCliJson::listGivesEachEntrysRecord() {
    TestEnv env;
    QCOMPARE(cliJson({"list", "--json"}).array(), QJsonArray());
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(env.root() + "/p.jpg"));
    QCOMPARE(RunProcess(PravixCliBin(), {"add", "--format", "10x15", "--paper", QStringLiteral("Глянец"),
                                         "--qty", "2", "--fit", env.root() + "/p.jpg"})
                 .exitCode,
             0);
    const QJsonArray list = cliJson({"list", "--json"}).array();
    QCOMPARE(list.size(), 1);
    const QJsonObject entry = list.first().toObject();
    QCOMPARE(entry.value("thumbnail").toString(), QStringLiteral("p.jm"));
    QCOMPARE(entry.value("caption").toString(), QStringLiteral("Как есть; Глянец; 10x15; 2 шт."));
    QCOMPARE(entry.value("crop").toString(), QStringLiteral("Как есть"));
    QCOMPARE(entry.value("paper").toString(), QStringLiteral("Глянец"));
    QCOMPARE(entry.value("format").toString(), QStringLiteral("10x15"));
    QCOMPARE(entry.value("qty").toInt(), 2);
    // 300x200 is far below what 10x15 needs.
    QCOMPARE(entry.value("low_resolution").toBool(), true);
    // An entry without a problem has to leave the key out; even an empty "error" value would fail
    // here.
    QVERIFY(!entry.contains("error"));
}

void TestCliJson::infoHasTheKeysOfItsLines() {
    TestEnv env;
    const QJsonObject info = cliJson({"info", "--json"}).object();
    const QStringList keys = info.keys();
    // Compared as sets, so the order is free, but a key added to or dropped from the output fails
    // until this list changes with it.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
             QSet<QString>({"version", "data", "order", "server", "mode", "savepath", "order1c", "key"}));
    QCOMPARE(info.value("data").toString(), env.dataDir());
    QCOMPARE(info.value("order").toString(), env.orderDir());
    QCOMPARE(info.value("key").toString(), QStringLiteral("none"));
    QCOMPARE(RunProcess(PravixCliBin(), {"info", "--json", "extra"}).exitCode, 2);
}

void TestCliJson::catalogAndPriceListFromTheLab() {
    TestEnv env;
    writeDemoUser();
    LabServer lab;
    const QJsonObject catalog = cliJson({"catalog", "--json", "--server", lab.server()}).object();
    // Only the start of the formats and the end of the papers are pinned; the rest of both lists
    // is free to vary.
    QCOMPARE(strings(catalog.value("formats")).mid(0, 2), QStringList({"9x13", "10x15"}));
    QCOMPARE(strings(catalog.value("papers")).last(3),
             QStringList({QStringLiteral("Глянец"), QStringLiteral("Матовая"), QStringLiteral("Шелк")}));

    const QJsonArray prices = cliJson({"pricelist", "--server", lab.server(), "--json"}).array();
    QCOMPARE(prices.size(), 9);
    // Whole objects are compared, so an additional key fails too. Prices must be JSON numbers,
    // whole or fractional as in 12.5 below; the text "1500" would not match.
    QCOMPARE(prices.first().toObject(),
             QJsonObject({{"group", QStringLiteral("Фотокниги")},
                          {"product", QStringLiteral("Фотокнига 20x20, 20 страниц")},
                          {"price", 1500},
                          {"action_id", 101}}));
    QCOMPARE(prices.last().toObject(), QJsonObject({{"group", QStringLiteral("Дочки и сыночки")},
                                                    {"product", QStringLiteral("Магнит 5x7")},
                                                    {"price", 12.5},
                                                    {"action_id", 403}}));
}

QTEST_GUILESS_MAIN(TestCliJson)
#include "tst_cli_json.moc"
