#include "ClosedPort.h"
#include "LabServer.h"
#include "Programs.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "TinyProxy.h"

#include "common/AnsiText.h"
#include "common/Errors.h"
#include "lab/Catalog.h"
#include "lab/SettingsStore.h"
#include "net/HttpUtils.h"
#include "net/keylist.h"

#include <QProcess>
#include <QtTest>
#include <memory>

namespace {

QByteArray ansi(const QString& text) {
    return AnsiText::toAnsi(text);
}

// A missing file gives "<missing>" and an empty one gives no bytes, so a test can tell the two
// apart: unusableServer requires the cache file to exist and be empty.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

class TestCatalog : public QObject {
    Q_OBJECT

private slots:
    void repliesBecomeLists_data();
    void repliesBecomeLists();
    void demoLab();
    void unusableServer_data();
    void unusableServer();
    void staleCacheNeverFeedsTheLists();
    void unwritableCacheRaises();
    void cliPrintsTheCatalog_data();
    void cliPrintsTheCatalog();
};

void TestCatalog::repliesBecomeLists_data() {
    QTest::addColumn<QByteArray>("formatsReply");
    QTest::addColumn<QByteArray>("papersReply");
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QStringList>("papers");

    const QByteArray papers = ansi("Глянец\r\nМатовая\r\n");
    const QStringList paperNames{"Глянец", "Матовая"};
    QTest::newRow("two lines, trailing line end")
        << QByteArray("10x15\tA\r\n13x18\tB\r\n") << papers << QStringList{"10x15", "13x18"} << paperNames;
    // A line without TAB yields an empty name but keeps its place, so later names stay at the
    // index of their line.
    QTest::newRow("line without TAB names nothing") << QByteArray("10x15\tA\r\n13x18\r\n20x30\tC") << papers
                                                    << QStringList{"10x15", "", "20x30"} << paperNames;
    QTest::newRow("empty line between") << QByteArray("10x15\tA\r\n\r\n13x18\tB") << papers
                                        << QStringList{"10x15", "", "13x18"} << paperNames;
    // The reply as a whole is trimmed before it is split. The literal is broken after \x01 because
    // a hex escape takes in the digits that follow: \x0110 would be read as one character.
    QTest::newRow("blanks and controls trimmed at both ends")
        << QByteArray(" \t\r\n\x01"
                      "10x15\tA \t\r\n")
        << ansi("\r\n Глянец \r\n\r\n") << QStringList{"10x15"} << QStringList{"Глянец"};
    QTest::newRow("paper with TAB stays whole")
        << QByteArray("10x15\tA") << ansi("Глянец\tсупер\r\nМатовая") << QStringList{"10x15"}
        << QStringList{"Глянец\tсупер", "Матовая"};
    // CR LF together ends a line. The formats reply is therefore a single line, cut at its first
    // TAB to 10x15, and the paper keeps the LF in its name.
    QTest::newRow("lone LF and CR do not split")
        << QByteArray("10x15\tA\n13x18\tB\r13x18") << ansi("Глянец\nМат") << QStringList{"10x15"}
        << QStringList{"Глянец\nМат"};
    // The lengths 8 and 3 are given because a plain C string would end at the NUL.
    QTest::newRow("NUL bytes kept") << QByteArray("10\0x15\tA", 8) << QByteArray("a\0b", 3)
                                    << QStringList{QStringLiteral("10") + QChar(0) + QStringLiteral("x15")}
                                    << QStringList{QStringLiteral("a") + QChar(0) + QStringLiteral("b")};
    // No bytes mean no papers, not one paper with an empty name, and one empty list is enough for
    // the result to be false.
    QTest::newRow("empty papers") << QByteArray("10x15\tA\r\n") << QByteArray() << QStringList{"10x15"}
                                  << QStringList{};
    QTest::newRow("only blanks in formats")
        << QByteArray(" \r\n\t ") << papers << QStringList{} << paperNames;
    QTest::newRow("50 MB line") << QByteArray("10x15\t") + QByteArray(50 * 1024 * 1024, 'A') << papers
                                << QStringList{"10x15"} << paperNames;
}

void TestCatalog::repliesBecomeLists() {
    QFETCH(QByteArray, formatsReply);
    QFETCH(QByteArray, papersReply);
    QFETCH(QStringList, formats);
    QFETCH(QStringList, papers);
    TestEnv env;
    ScriptedDialogs dialogs;
    writeFile(env.root() + "/formats.reply", formatsReply);
    writeFile(env.root() + "/papers.reply", papersReply);
    LabServer lab({"--reply-file", "getprintformats_opt.php=" + env.root() + "/formats.reply", "--reply-file",
                   "getpapertextures_opt.php=" + env.root() + "/papers.reply"});
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));

    // Old entries show that the lists are replaced and not appended to, also when a reply is
    // empty.
    QStringList PrintFormat{"old"};
    QStringList PaperTextures{"old"};
    const bool enabled = FillPrintFormats(PrintFormat, PaperTextures, lab.server(), LabServer::DemoEmail,
                                          LabServer::DemoPassword, {});
    QCOMPARE(PrintFormat, formats);
    QCOMPARE(PaperTextures, papers);
    QCOMPARE(enabled, !formats.isEmpty() && !papers.isEmpty());
    // The lab answered both requests: an empty list is its word on the account, not the network's.
    QCOMPARE(dialogs.texts("error"), enabled ? QStringList{} : QStringList{AccountNotAcceptedMessage});
    // The cache holds the reply untrimmed, exactly as sent.
    QVERIFY(readFile(env.dataDir() + "pravix.dat") == formatsReply);
    QVERIFY(readFile(env.dataDir() + "papers.dat") == papersReply);
}

void TestCatalog::demoLab() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    QStringList PrintFormat;
    QStringList PaperTextures;
    QVERIFY(FillPrintFormats(PrintFormat, PaperTextures, lab.server(), LabServer::DemoEmail,
                             LabServer::DemoPassword, {}));
    QCOMPARE(PrintFormat, (QStringList{"9x13", "10x15", "13x18", "15x21", "20x30"}));
    QCOMPARE(PaperTextures, (QStringList{"Глянец", "Матовая", "Шелк"}));
    QVERIFY(dialogs.shown.isEmpty());
    // The bytes are written out and not made by ansi(), so this check does not depend on that
    // conversion.
    QVERIFY(readFile(env.dataDir() + "papers.dat").startsWith("\xC3\xEB\xFF\xED\xE5\xF6\r\n"));
    QVERIFY(readFile(env.dataDir() + "pravix.dat").startsWith(ansi("9x13\t9 x 13 см\r\n10x15\t")));
    // Both requests carry the account, in this order, and nothing else.
    const QList<LabServer::Request> requests = lab.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).path(), QByteArray("/highvolume/getprintformats_opt.php"));
    QCOMPARE(requests.at(1).path(), QByteArray("/highvolume/getpapertextures_opt.php"));
    // The expected body is built with the same class and Boundry, so eml before pwd is part of
    // what is compared.
    TKeyList login;
    login.AddStrings("eml", LabServer::DemoEmail);
    login.AddStrings("pwd", LabServer::DemoPassword);
    QCOMPARE(requests.at(0).body, login.GetParamString(Boundry));
    QCOMPARE(requests.at(1).body, login.GetParamString(Boundry));
}

void TestCatalog::unusableServer_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("formats");
    QTest::addColumn<int>("papers");
    QTest::addColumn<QString>("message");
    QTest::newRow("no server at all") << QStringList{"closed"} << 0 << 0 << NoConnectionMessage;
    QTest::newRow("login refused") << QStringList{"--refuse-login"} << 0 << 0 << AccountNotAcceptedMessage;
    QTest::newRow("formats answer 500")
        << QStringList{"--error500", "getprintformats_opt.php"} << 0 << 3 << NoConnectionMessage;
    QTest::newRow("papers reply cut short")
        << QStringList{"--drop", "getpapertextures_opt.php"} << 5 << 0 << NoConnectionMessage;
    // The proxy's own refusal page is no catalog, and no word of the lab on the account: the
    // proxy is named, as the network is not at fault.
    QTest::newRow("wrong proxy password") << QStringList{"proxy"} << 0 << 0 << ProxyRefusedMessage;
}

void TestCatalog::unusableServer() {
    QFETCH(QStringList, flags);
    QFETCH(int, formats);
    QFETCH(int, papers);
    QFETCH(QString, message);
    TestEnv env;
    ScriptedDialogs dialogs;
    // The words closed and proxy belong to this test and are not flags of the server, so the lab
    // is started without flags for them.
    const bool closed = flags == QStringList{"closed"};
    const bool throughProxy = flags == QStringList{"proxy"};
    LabServer lab(closed || throughProxy ? QStringList{} : flags);
    // Declared outside the branch so that the proxy is still running when FillPrintFormats uses
    // its settings.
    std::unique_ptr<TinyProxy> proxy;
    TProxySettings proxySettings;
    if (throughProxy) {
        proxy = std::make_unique<TinyProxy>("client", "s3cret");
        QVERIFY2(proxy->isRunning(), qPrintable(proxy->error()));
        proxySettings = proxy->settings();
        proxySettings.ProxyPassword = "wrong";
    }
    const ClosedPort closedPort;
    const QString server = closed ? closedPort.server() : lab.server();
    QStringList PrintFormat;
    QStringList PaperTextures;
    QVERIFY(!FillPrintFormats(PrintFormat, PaperTextures, server, LabServer::DemoEmail,
                              LabServer::DemoPassword, proxySettings));
    QCOMPARE(PrintFormat.size(), formats);
    QCOMPARE(PaperTextures.size(), papers);
    QCOMPARE(dialogs.texts("error"), QStringList{message});
    // One dialog in total, even where both requests fail.
    QCOMPARE(dialogs.shown.size(), 1);
    if (formats == 0)
        QCOMPARE(readFile(env.dataDir() + "pravix.dat"), QByteArray());
    if (papers == 0)
        QCOMPARE(readFile(env.dataDir() + "papers.dat"), QByteArray());
}

void TestCatalog::staleCacheNeverFeedsTheLists() {
    TestEnv env;
    ScriptedDialogs dialogs;
    QVERIFY(QDir().mkpath(env.dataDir()));
    // Both files would parse into valid lists, so empty lists after the refused login show that
    // old cache content is no fallback.
    writeFile(env.dataDir() + "pravix.dat", "10x15\tA\r\n");
    writeFile(env.dataDir() + "papers.dat", ansi("Глянец"));
    LabServer lab({"--refuse-login"});
    QStringList PrintFormat;
    QStringList PaperTextures;
    QVERIFY(!FillPrintFormats(PrintFormat, PaperTextures, lab.server(), "x@y", "z", {}));
    QVERIFY(PrintFormat.isEmpty());
    QVERIFY(PaperTextures.isEmpty());
}

void TestCatalog::unwritableCacheRaises() {
    TestEnv env;
    ScriptedDialogs dialogs;
    // A directory in the place of papers.dat makes opening it for writing fail whatever the user's
    // rights are.
    QVERIFY(QDir().mkpath(env.dataDir() + "papers.dat"));
    LabServer lab;
    QStringList PrintFormat{"kept"};
    QStringList PaperTextures{"kept"};
    QVERIFY_THROWS_EXCEPTION(PravixError,
                             FillPrintFormats(PrintFormat, PaperTextures, lab.server(), LabServer::DemoEmail,
                                              LabServer::DemoPassword, {}));
    // Both lists keep their entries although just the papers file is blocked, so the caller is not
    // left with one new list beside an old one. The failure comes as an exception, not as a
    // dialog.
    QCOMPARE(PrintFormat, QStringList{"kept"});
    QCOMPARE(PaperTextures, QStringList{"kept"});
    QVERIFY(dialogs.shown.isEmpty());
}

void TestCatalog::cliPrintsTheCatalog_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("demo lab") << QStringList{} << 0;
    QTest::newRow("login refused") << QStringList{"--refuse-login"} << 1;
}

void TestCatalog::cliPrintsTheCatalog() {
    QFETCH(QStringList, flags);
    QFETCH(int, exitCode);
    TestEnv env;
    SettingsStore store;
    std::array<QString, 6> user;
    // Entries 4 and 5 hold the account's mail and password. The program gets just the server on
    // its command line, so it has to take the account from this store, which must be written
    // before it starts.
    user[4] = LabServer::DemoEmail;
    user[5] = LabServer::DemoPassword;
    store.writeUser(user);
    LabServer lab(flags);

    QProcess cli;
    cli.start(PravixCliBin(), {"catalog", "--server", lab.server()});
    QVERIFY2(cli.waitForStarted(10000), qPrintable(cli.errorString()));
    QVERIFY(cli.waitForFinished(30000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), exitCode);
    if (exitCode == 0) {
        QVERIFY2(out.startsWith("format\t9x13\nformat\t10x15\n"), qPrintable(out));
        QVERIFY(out.endsWith("paper\tГлянец\npaper\tМатовая\npaper\tШелк\n"));
    } else {
        // On failure standard output stays empty and the message goes to standard error, so a
        // script reading the list takes in no error text.
        QVERIFY(out.isEmpty());
        QVERIFY2(err.contains(AccountNotAcceptedMessage), qPrintable(err));
    }
}

QTEST_MAIN(TestCatalog)
#include "tst_catalog.moc"
