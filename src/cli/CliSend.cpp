#include "CliCommands.h"

#include "common/AppValues.h"
#include "common/CliInterrupt.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "common/Platform.h"
#include "lab/Upload.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderLock.h"
#include "order/OrderOps.h"

#include <QTextStream>
#include <cstdio>

namespace {

// The upload without windows: the bill is taken as confirmed, the order dialog's answers come
// from the arguments, progress goes to stderr when it is a terminal.
class CliSendUi : public SendOrderUi {
public:
    // again: send even when the lab never confirmed the earlier attempt.
    CliSendUi(const TLabAccess& access, const TOrderChoices& choices, bool again)
        : m_access(access), m_choices(choices), m_again(again), m_terminal(Platform::stderrIsTerminal()) {}

    int showBill(const QByteArray&, bool) override { return BillSend; }

    // Ctrl+C ends the places request too.
    void stopWith(THttpCancel* stop) { m_stop = stop; }

    bool askOrder(TOrderChoices& choices) override {
        choices = m_choices;
        switch (CliCheckPlace(m_access, choices.place, m_stop)) {
        case CliPlace::Known:
            return true;
        case CliPlace::Unavailable:
            // Nothing to choose from: the upload refuses an empty place with its own message.
            choices.place.clear();
            return true;
        case CliPlace::Unknown:
            break;
        }
        return false;
    }

    // The photos were named when they were added; a script's send is not held up over them.
    bool sendDespiteWarnings(const QList<TRepeat>& repeats, const QStringList& lowResolution) override {
        QTextStream err(stderr);
        for (const TRepeat& r : repeats)
            err << RepeatWarning(LowResolutionEntryName(r.entry), LowResolutionEntryName(r.earlier)) << '\n';
        for (const QString& name : lowResolution)
            err << name << '\t' << LowResolutionWarning << '\n';
        return true;
    }

    bool sendAfterUnconfirmed(const QString& orderId) override {
        QTextStream err(stderr);
        err << UploadText::EarlierUnconfirmed.arg(orderId);
        if (m_again) {
            err << '\n';
            return true;
        }
        err << QStringLiteral(" Заказ не отправлен; чтобы отправить его снова, добавьте --again.\n");
        return false;
    }

    void uploadStarted(const QString&) override {}
    void setLabels(const QString&, const QString&) override {}

    void progress(const TUploadProgress& p) override {
        if (m_terminal && p.orderSize > 0)
            QTextStream(stderr) << QStringLiteral("\r%1/%2 %3 %4%   ")
                                       .arg(p.photo)
                                       .arg(p.photos)
                                       .arg(p.file)
                                       .arg(p.orderSent * 100 / p.orderSize);
    }

    void uploadFinished() override {
        if (m_terminal)
            QTextStream(stderr) << "\r\x1b[K";
    }

private:
    TLabAccess m_access;
    TOrderChoices m_choices;
    bool m_again;
    bool m_terminal;
    THttpCancel* m_stop = nullptr;
};

} // namespace

// pravix-cli send --place PLACE [--comment TEXT] [--no-correction] [--order1c N] [--again] [--server HOST]:
// the order goes to the lab; the lab's closing message on stdout; 0 only when it is complete.
// Ctrl+C stops the upload as the panel's "Прервать" does.
int CliSend(const QStringList& arguments) {
    QStringList args = arguments;
    TLabAccess access;
    QString order1C;
    if (!CliLabAccess(args, access, &order1C))
        return CliExit::Failed;
    TOrderChoices choices;
    bool placeGiven = false;
    bool again = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--place") && hasValue) {
            choices.place = args.at(++i);
            placeGiven = true;
        } else if (arg == QLatin1String("--comment") && hasValue) {
            choices.comment =
                QString(args.at(++i)).replace(LR, QStringLiteral("\n")).replace(QLatin1Char('\n'), LR);
        } else if (arg == QLatin1String("--order1c") && hasValue) {
            order1C = args.at(++i);
        } else if (arg == QLatin1String("--no-correction")) {
            choices.correction = false;
        } else if (arg == QLatin1String("--again")) {
            again = true;
        } else {
            return CliUsageError();
        }
    }
    if (!placeGiven)
        return CliUsageError();
    App::Order1C() = order1C;
    try {
        const OrderLock lock;
        CliSendUi ui(access, choices, again);
        SendOrder flow(access, order1C, ui);
        ui.stopWith(flow.stopper());
        const CliInterrupt interrupt([&flow] { flow.cancel(); });
        const TSendResult result = flow.run(OrderFolder(), ListOrder(OrderFolder()));
        if (!result.historyError.isEmpty())
            QTextStream(stderr) << result.historyError << '\n';
        if (result.outcome == TSendOutcome::Completed || result.outcome == TSendOutcome::Apology)
            QTextStream(stdout)
                << QString(result.message).replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
        return result.completed() ? CliExit::Done : CliExit::Failed;
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
}
