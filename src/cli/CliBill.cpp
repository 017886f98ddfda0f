#include "CliCommands.h"

#include "app/Startup.h"
#include "common/AnsiText.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "lab/Bill.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QSaveFile>
#include <QTextStream>

namespace {

// The bill printed on stdout (as text) or saved to a file (the server's bytes); taken as confirmed.
class CliBillView : public BillView {
public:
    explicit CliBillView(const QString& out) : m_out(out) {}
    int showBill(const QByteArray& html, bool) override {
        shown = true;
        if (m_out.isEmpty()) {
            QTextStream(stdout) << AnsiText::fromAnsi(html) << '\n';
            return BillSend;
        }
        QSaveFile file(m_out);
        if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size() || !file.commit()) {
            QTextStream(stderr) << m_out << ": " << file.errorString() << '\n';
            saveFailed = true;
        }
        return BillSend;
    }
    bool shown = false;
    bool saveFailed = false;

private:
    QString m_out;
};

} // namespace

// pravix-cli bill [--out FILE] [--server HOST]: the lab's bill of the order, printed or saved.
int CliBill(const QStringList& arguments) {
    QStringList args = arguments;
    TLabAccess access;
    if (!CliLabAccess(args, access))
        return CliExit::Failed;
    QString out;
    if (args.size() == 2 && args.at(0) == QLatin1String("--out"))
        out = args.at(1);
    else if (!args.isEmpty()) {
        return CliUsageError();
    }
    try {
        CliBillView view(out);
        Summary(access, ListOrder(OrderFolder()), view);
        return view.shown && !view.saveFailed ? CliExit::Done : CliExit::Failed;
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
}
