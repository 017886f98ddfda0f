/*
 * Checks that the man page, the help text and the bash completion printed by pravix-cli stay in
 * step with the Commands list. writeOutput saves the printed man page or completion script to a
 * file under the test's folder, and the real man and bash programs then read it from there. The
 * completion test first loads a catalog from a LabServer, since it also asks for format and paper
 * names.
 */
#include "LabServer.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"
#include "lab/SettingsStore.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

// The commands the tool has, as its users know them.
const QStringList Commands = {"info", "catalog",  "settings",  "add",    "watch",  "list",
                              "qty",  "delete",   "clear",     "stat",   "bill",   "send",
                              "save", "savepath", "pricelist", "design", "history"};

// A failed run or a short write ends the whole test program through qFatal, so a returned path
// names a file with the full output. The QFile closes on return, which flushes it before another
// program reads it.
QString writeOutput(const TestEnv& env, const QString& option, const QString& name) {
    const ProcessRun run = RunProcess(PravixCliBin(), {option});
    const QString path = env.root() + '/' + name;
    QFile file(path);
    if (run.exitCode != 0 || !file.open(QIODevice::WriteOnly) || file.write(run.out) != run.out.size())
        qFatal("pravix-cli %s failed", qPrintable(option));
    return path;
}

} // namespace

class TestCliManual : public QObject {
    Q_OBJECT

private slots:
    void manPageRendersWithoutWarnings();
    void helpNamesEveryCommand();
    void completion_data();
    void completion();
};

void TestCliManual::manPageRendersWithoutWarnings() {
    TestEnv env;
    const QString page = writeOutput(env, "--man", "pravix-cli.1");
    QProcess man;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANWIDTH", "100");
    environment.insert("MANPAGER", "cat");
    man.setProcessEnvironment(environment);
    // With -l the page is read from the given file and not looked up among the installed ones.
    // --warnings sends formatter warnings to stderr, which is why any text there fails the test.
    man.start("man", {"--warnings", "-l", page});
    QVERIFY(man.waitForFinished(30000));
    const QString err = QString::fromUtf8(man.readAllStandardError());
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QCOMPARE(man.exitCode(), 0);
    const QString text = QString::fromUtf8(man.readAllStandardOutput());
    for (const char* section : {"COMMANDS", "EXIT STATUS", "FILES", "ENVIRONMENT"})
        QVERIFY2(text.contains(QLatin1String(section)), section);
    // The name must begin an indented line, so a mention inside a sentence does not count. The
    // word boundary keeps "savepath" from standing in for "save".
    for (const QString& command : Commands)
        QVERIFY2(text.contains(QRegularExpression("\\n\\s+" + command + "\\b")), qPrintable(command));
    QVERIFY(text.contains("order is busy"));
}

void TestCliManual::helpNamesEveryCommand() {
    TestEnv env;
    const ProcessRun help = RunProcess(PravixCliBin(), {"--help"});
    QCOMPARE(help.exitCode, 0);
    const QString text = QString::fromUtf8(help.out);
    for (const QString& command : Commands)
        QVERIFY2(text.contains("\n  " + command), qPrintable(command));
    for (const char* code : {"0", "1", "2", "3"})
        QVERIFY(text.contains("\n  " + QString(code) + '\n'));
    QCOMPARE(RunProcess(PravixCliBin(), {"--help", "extra"}).exitCode, 2);
}

void TestCliManual::completion_data() {
    QTest::addColumn<QStringList>("words"); // after the program's name; the last is being typed
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<bool>("exact");
    QTest::newRow("commands") << QStringList{""} << Commands << false;
    QTest::newRow("a command") << QStringList{"wa"} << QStringList{"watch"} << true;
    QTest::newRow("an option") << QStringList{"watch", "--ne"} << QStringList{"--new-only"} << true;
    QTest::newRow("json") << QStringList{"pricelist", "--j"} << QStringList{"--json"} << true;
    QTest::newRow("formats") << QStringList{"add", "--format", ""} << QStringList{"9x13", "10x15"} << false;
    QTest::newRow("a paper") << QStringList{"watch", "--paper", QStringLiteral("Гл")}
                             << QStringList{QStringLiteral("Глянец")} << true;
}

void TestCliManual::completion() {
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    QFETCH(bool, exact);
    TestEnv env;
    // The formats and papers come from the catalog as last loaded from the lab.
    std::array<QString, 6> user;
    user[4] = LabServer::DemoEmail;
    user[5] = LabServer::DemoPassword;
    SettingsStore().writeUser(user);
    LabServer lab;
    QCOMPARE(RunProcess(PravixCliBin(), {"catalog", "--server", lab.server()}).exitCode, 0);
    const QString script = writeOutput(env, "--bash-completion", "pravix-cli.bash");

    // The second "bash" becomes $0 and the script path $1, which shift drops, leaving the program
    // and the words. For {"watch", "--ne"} three arguments remain, so COMP_CWORD is 2 and points
    // at "--ne", the word being completed.
    const ProcessRun run =
        RunProcess("bash", QStringList{"-c",
                                       "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                                       "_pravix_cli; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                       "bash", script, PravixCliBin()} +
                               words);
    QCOMPARE(run.exitCode, 0);
    // With no replies printf still prints one blank line; skipping empty parts turns that into an
    // empty list.
    const QStringList got = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
    // Exact rows also fix the order and forbid further words, while the others only require that
    // the offered words are among the replies.
    if (exact)
        QCOMPARE(got, offered);
    for (const QString& word : offered)
        QVERIFY2(got.contains(word), qPrintable(word + " not in " + got.join(' ')));
}

QTEST_GUILESS_MAIN(TestCliManual)
#include "tst_cli_manual.moc"
