/*
 * Prints the lab's price list and sends a special order without a window. Both commands take what
 * CliLabAccess recognises out of a copy of the arguments and look products up in the list
 * loadPriceList brings. CliDesign goes from cheap checks to costly ones: options and files first,
 * then the price list, the edition's own rules and the pickup place, and only then the exchange.
 * Results go to stdout, while progress and refusals go to stderr, so a script can capture the
 * output alone.
 */
#include "CliCommands.h"

#include "app/Startup.h"
#include "common/AppValues.h"
#include "common/Globals.h"
#include "common/Platform.h"
#include "lab/DesignOrder.h"
#include "lab/TransferProgress.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cmath>
#include <cstdio>

namespace {

// The exchange without windows: on a terminal, one progress line on stderr.
class CliDesignUi : public DesignSendUi {
public:
    CliDesignUi() : m_terminal(Platform::stderrIsTerminal()) {}

    void status(const QString& text) override { draw(text); }
    void fileStarted(const QString&, qint64) override {}
    void blockSent(qint64, const TUploadProgress& progress) override { figures(progress); }
    void fileDone(const TUploadProgress& progress) override { figures(progress); }
    // An empty line erases the last progress figures, leaving the cursor at the start of a blank
    // line for whatever is printed next.
    void exchangeFinished(const TDesignResult&) override { draw({}); }

private:
    void figures(const TUploadProgress& p) {
        // The file name goes in with the last, four-string arg(), which fills its places in one
        // pass: a photo called "a%5.jpg" keeps its name instead of having the rate or the time put
        // into it.
        const TUploadFigures f = UploadFigures(p);
        draw(QStringLiteral("%1/%2 %3  %4  %5  %6")
                 .arg(p.photo)
                 .arg(p.photos)
                 .arg(p.file, f.orderBytes, f.rate, f.timeLeft));
    }
    // Returns to the first column and erases to the end of the line, with no line feed, so each
    // text replaces the one before. When stderr is a file or a pipe nothing is written, which
    // keeps control codes out of logs.
    void draw(const QString& line) {
        if (m_terminal)
            QTextStream(stderr) << "\r\x1b[K" << line;
    }

    bool m_terminal;
};

// The full price list, or false with the reason on stderr.
bool loadPriceList(const TLabAccess& access, TPriceList& list) {
    // The format error must be caught first, as the PravixError handler would take it too and call
    // it a connection error. The exit code of CliFailed is dropped because the callers return
    // Failed themselves.
    try {
        list = LoadFullPrice(access);
        return true;
    } catch (const TPriceListFormatError& e) {
        CliFailed(e);
    } catch (const PravixError& e) {
        QTextStream(stderr) << DesignText::ConnectionError << e.message() << '\n';
    }
    return false;
}

// For an order that is well-formed on the command line but cannot be accepted: one line with the
// reason and exit code 1, where CliUsageError would print the whole usage.
int refuse(const QString& message) {
    QTextStream(stderr) << message << '\n';
    return CliExit::Failed;
}

} // namespace

// pravix-cli pricelist [--server HOST] [--json]: group TAB product TAB price TAB action id, a line
// each, or an array of {"group", "product", "price", "action_id"}.
int CliPriceList(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = CliTakeJson(args);
    TLabAccess access;
    if (!CliLabAccess(args, access))
        return CliExit::Failed;
    // "--json" and "--server HOST" are already gone, so anything left is an argument this command
    // does not take.
    if (!args.isEmpty())
        return CliUsageError();
    TPriceList list;
    if (!loadPriceList(access, list))
        return CliExit::Failed;
    if (json) {
        QJsonArray array;
        for (const TPriceGroup& group : std::as_const(list))
            for (const TPriceProduct& product : group.Products)
                array.append(QJsonObject{{QStringLiteral("group"), group.Name},
                                         {QStringLiteral("product"), product.Name},
                                         {QStringLiteral("price"), product.Item.Price},
                                         {QStringLiteral("action_id"), product.Item.ActionID}});
        CliPrintJson(QJsonDocument(array));
        return CliExit::Done;
    }
    QTextStream out(stdout);
    for (const TPriceGroup& group : std::as_const(list))
        for (const TPriceProduct& product : group.Products)
            out << group.Name << '\t' << product.Name << '\t' << DesignPriceText(product.Item.Price) << '\t'
                << product.Item.ActionID << '\n';
    return CliExit::Done;
}

// pravix-cli design --group G --product P [--price X] [--qty N] --comment TEXT --place PLACE
// [--comment-for-lab TEXT] [--server HOST] FILE...: a special order with the files in the order
// given; the lab's confirmation on stdout.
int CliDesign(const QStringList& arguments) {
    QStringList args = arguments;
    TLabAccess access;
    TStartupDecisions decisions;
    if (!CliLabAccess(args, access, nullptr, &decisions))
        return CliExit::Failed;
    QString group;
    QString product;
    QString price;
    QString qty;
    QString comment;
    // Kept apart from the text so that --place "" counts as given; whether the account has such a
    // place is decided by CliCheckPlace.
    bool placeGiven = false;
    TDesignOrderData data;
    // A value is taken as it stands, even when it begins with "--", and a repeated option keeps
    // its last value. An option at the very end has no value, falls through to the "--" test and
    // is a usage error. The lab comment is first brought to "\n" and then to LR, so mixed line
    // breaks come out alike.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--group") && hasValue)
            group = args.at(++i);
        else if (arg == QLatin1String("--product") && hasValue)
            product = args.at(++i);
        else if (arg == QLatin1String("--price") && hasValue)
            price = args.at(++i);
        else if (arg == QLatin1String("--qty") && hasValue)
            qty = args.at(++i);
        else if (arg == QLatin1String("--comment") && hasValue)
            comment = args.at(++i);
        else if (arg == QLatin1String("--comment-for-lab") && hasValue)
            data.order.comment =
                QString(args.at(++i)).replace(LR, QStringLiteral("\n")).replace(QLatin1Char('\n'), LR);
        else if (arg == QLatin1String("--place") && hasValue) {
            data.order.place = args.at(++i);
            placeGiven = true;
        } else if (arg.startsWith(QLatin1String("--")))
            return CliUsageError();
        else
            data.files << QFileInfo(arg).absoluteFilePath();
    }
    if (group.isEmpty() || product.isEmpty() || !placeGiven)
        return CliUsageError();
    bool ok = true;
    // Without --qty the quantity stays as TDesignOrderData sets it. toInt clears ok for text and
    // for numbers too large for an int, so "abc" and "99999999999" are both refused.
    if (!qty.isEmpty()) {
        data.qty = qty.toInt(&ok);
        if (!ok || data.qty < 1 || data.qty > DesignMaxQty)
            return CliUsageError();
    }
    // The window lets the price be changed only where it shows an editable price field.
    const bool priceEditable = !decisions.IsMorvik && !decisions.IsZoradu;
    if (!price.isEmpty()) {
        // What the window's price field could hold: "nan", "inf" or 1e300 would reach the lab.
        data.price = price.toDouble(&ok);
        // isfinite is needed beside the range: comparisons with NaN are false, so "nan" would pass
        // both limits.
        if (!ok || !std::isfinite(data.price) || data.price < 0 || data.price > DesignMaxPrice) {
            QTextStream(stderr) << QStringLiteral("Цена должна быть числом от 0 до %1: %2")
                                       .arg(DesignPriceText(DesignMaxPrice), price)
                                << '\n';
            return CliExit::Usage;
        }
        if (!priceEditable)
            return CliUsageError();
    }
    if (data.files.isEmpty())
        return refuse(DesignText::NoPhotos);
    for (const QString& file : std::as_const(data.files))
        if (!QFileInfo(file).isFile() || !QFileInfo(file).isReadable())
            return refuse(file + QStringLiteral(": нет такого файла"));

    TPriceList list;
    if (!loadPriceList(access, list))
        return CliExit::Failed;
    // The group is matched without regard to case, the product exactly. Both pointers lead into
    // list, which must stay unchanged until data has been filled from them.
    const TPriceGroup* found = nullptr;
    for (const TPriceGroup& g : std::as_const(list))
        if (g.Name.compare(group, Qt::CaseInsensitive) == 0)
            found = &g;
    const TPriceProduct* item = nullptr;
    for (qsizetype i = 0; found && !item && i < found->Products.size(); ++i)
        if (found->Products.at(i).Name == product)
            item = &found->Products.at(i);
    if (!item)
        return refuse(
            QStringLiteral("В прайс листе нет позиции \"%1\" в разделе \"%2\"").arg(product, group));
    // The list's own spelling is sent: "--group MUGS" matching a group "Mugs" goes out as "Mugs".
    data.group = found->Name;
    data.product = item->Name;
    data.item = item->Item;
    if (price.isEmpty())
        data.price = item->Item.Price;
    // An empty comment needs its own case because splitting an empty string gives one empty line,
    // not none. Blank lines inside a comment are kept.
    data.description = comment.isEmpty()
                           ? QStringList()
                           : QString(comment).replace(LR, QStringLiteral("\n")).split(QLatin1Char('\n'));

    // The order of these steps matters: the photobook rule sees every file given, while the magnet
    // rule sees what is left after metrika has cut the list to its first file. For magnets the
    // file count replaces --qty, so three files with "--qty 5" give a quantity of 3.
    if (decisions.IsZoradu) {
        const TZoraduRules rules = TZoraduRules::For(data.group, data.product);
        const QString refusal = rules.photobookRefusal(int(data.files.size()));
        if (!refusal.isEmpty())
            return refuse(refusal);
        if (rules.metrika && data.files.size() > 1) {
            QTextStream(stderr) << DesignText::MetrikaOneFile << '\n';
            data.files = data.files.mid(0, 1);
        }
        if (const QString tooMany = rules.magnetRefusal(int(data.files.size())); !tooMany.isEmpty())
            return refuse(tooMany);
        if (rules.magnet)
            data.qty = int(data.files.size());
    } else if (comment.trimmed().isEmpty()) {
        // A comment of blanks alone counts as none. Only this branch requires one; the IsZoradu
        // branch sends without it.
        return refuse(DesignText::NoDescription);
    }

    // CliCheckPlace has already printed the reason, so the two failures return without another
    // message.
    switch (CliCheckPlace(access, data.order.place)) {
    case CliPlace::Known:
        break;
    case CliPlace::Unknown:
    case CliPlace::Unavailable:
        return CliExit::Failed;
    }
    CliDesignUi ui;
    SendDesignOrder flow(access, App::Order1C(), ui);
    const TDesignResult result = flow.run(data);
    if (!result.completed())
        return CliExit::Failed;
    QTextStream(stdout) << result.confirmation << '\n';
    return CliExit::Done;
}
