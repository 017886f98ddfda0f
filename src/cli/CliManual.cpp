/*
 * Builds the long help, the manual page and the bash completion as strings, leaving the printing
 * to the caller. All three draw on CliCommandList, so a new command appears in each without a
 * change here. The help and the manual page also share the description and the three tables below,
 * which hold plain text: plainSection lays a table out as it is, and roffSection passes every
 * entry through roff first.
 */
#include "CliManual.h"

#include "CliCommands.h"
#include "common/AppValues.h"

#include <QRegularExpression>
#include <QSet>

namespace {

struct Item {
    const char* term;
    const char* text;
};

// Written as plain text without roff escapes, because the help prints it unchanged and CliManPage
// escapes it.
const char* const Description =
    "pravix-cli does the work of the Pravix order window without windows, for scripts and accounting "
    "systems: it prepares photos into the order, lists and changes it, asks the lab for its catalog, bill "
    "and price list, sends the order and saves it to disk. It works on the same order folder as the "
    "window; whatever changes the order holds the order lock, so the two never change it at once. "
    "Photos and errors are reported one line each; a listing command prints one JSON document with --json.";

// Kept by hand beside the CliExit constants: a code added or changed there has to be entered here
// too.
const Item ExitCodes[] = {
    {"0", "done"},
    {"1", "the operation failed; the reason is on stderr"},
    {"2", "wrong usage: an unknown command or option, or a missing argument"},
    {"3", "the order is busy with another program (the window or a second pravix-cli); nothing was changed"},
};

// Descriptive text only; no path is computed or looked up from this table, so a file that moves
// has to be renamed here as well.
const Item Files[] = {
    {"$XDG_DATA_HOME/pravix_opt/", "the data folder (~/.local/share/pravix_opt/ by default)"},
    {"$XDG_DATA_HOME/pravix_opt/order/", "the order: per photo a print file, a thumbnail and a print record"},
    {"$XDG_DATA_HOME/pravix_opt/order.lock", "the order lock"},
    {"$XDG_DATA_HOME/pravix_opt/batch.journal",
     "the photos and settings of the running add; left by a batch cut short until add --resume or "
     "--forget (or the window's question) deals with its photos"},
    {"$XDG_DATA_HOME/pravix_opt/sent.confirmed",
     "the lab's confirmation of an order whose sent photos are leaving the order; a send killed "
     "meanwhile is finished from it by the next command that takes the order lock"},
    {"$XDG_DATA_HOME/pravix_opt/watch.journal", "the photos watch has taken: path, size and time"},
    {"$XDG_DATA_HOME/pravix_opt/staging/", "photos watch has prepared and not yet moved into the order"},
    {"$XDG_DATA_HOME/pravix_opt/pravix.dat, papers.dat", "the catalog as last loaded (catalog --cached)"},
    {"$XDG_CONFIG_HOME/pravix/watch/INSTANCE.conf",
     "the options of the systemd user unit pravix-watch@INSTANCE.service"},
};

// The figures in brackets are text, not read from the code that applies them, so a changed default
// must be changed here too.
const Item Environment[] = {
    {"PRAVIX_TIMEOUTS",
     "idle=MS,closing=MS,picture=MS: how long to wait for a silent server (120000), for the lab to close an "
     "order (600000) and for each picture of a bill or price page (10000)"},
    {"XDG_DATA_HOME, XDG_CONFIG_HOME", "where the data folder and the settings are"},
    {"http_proxy", "not used: the proxy is a setting (settings --proxy)"},
};

// Text for roff: a backslash is written as \e, and a line must not start with a dot or quote.
QString roff(const QString& text) {
    QString escaped = text;
    // Backslashes go first. Were the hyphens escaped before them, the backslash just added would
    // be escaped again and "-" would end up as "\e-".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    // An escaped hyphen is set as a plain minus, so options copied from the page still work:
    // "--json" becomes "\-\-json".
    escaped.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // The zero-width "\&" keeps a leading dot or quote from being read as a request. Only the
    // start of the text is guarded, so each text must be a single line.
    if (escaped.startsWith(QLatin1Char('.')) || escaped.startsWith(QLatin1Char('\'')))
        escaped.prepend(QStringLiteral("\\&"));
    return escaped;
}

// Takes the half-open range from begin to end. Term and text are filled in by one arg() call, so a
// "%2" inside a term would stay as it is.
QString plainSection(const QString& title, const Item* begin, const Item* end) {
    QString text = QLatin1Char('\n') + title + QStringLiteral(":\n");
    for (const Item* item = begin; item != end; ++item)
        text += QStringLiteral("  %1\n      %2\n")
                    .arg(QString::fromUtf8(item->term), QString::fromUtf8(item->text));
    return text;
}

// After .TP the next line is the hanging term and the one following it the indented text, so each
// entry must give exactly these two lines. The title is not escaped and has to be free of roff's
// special characters.
QString roffSection(const QString& title, const Item* begin, const Item* end) {
    QString text = QStringLiteral(".SH ") + title + QLatin1Char('\n');
    for (const Item* item = begin; item != end; ++item)
        text += QStringLiteral(".TP\n.B %1\n%2\n")
                    .arg(roff(QString::fromUtf8(item->term)), roff(QString::fromUtf8(item->text)));
    return text;
}

// The options a command takes, as its synopsis and summary name them.
QStringList optionsOf(const CliCommand& command) {
    // A match ends at the first character outside lower-case letters, digits and hyphens: "[--qty
    // N]" gives "--qty". An option that neither the synopsis nor the summary names is therefore
    // not offered by the completion.
    static const QRegularExpression option(QStringLiteral("--[a-z0-9][a-z0-9-]*"));
    QStringList options;
    // The blank keeps the two texts apart; without it a synopsis ending in "--json" would run into
    // the first word of the summary.
    const QString text =
        QString::fromUtf8(command.synopsis) + QLatin1Char(' ') + QString::fromUtf8(command.summary);
    for (const QRegularExpressionMatch& match : option.globalMatch(text))
        if (!options.contains(match.captured()))
            options << match.captured();
    return options;
}

} // namespace

QString CliHelp() {
    QString text = CliUsage();
    text += QLatin1Char('\n') + QString::fromUtf8(Description) + QLatin1Char('\n');
    text += plainSection(QStringLiteral("exit codes"), std::begin(ExitCodes), std::end(ExitCodes));
    text += plainSection(QStringLiteral("files"), std::begin(Files), std::end(Files));
    text += plainSection(QStringLiteral("environment"), std::begin(Environment), std::end(Environment));
    return text;
}

QString CliManPage() {
    // The fixed parts of the page are written with their escapes in place, and only inserted texts
    // go through roff. Escaping the finished page instead would turn its own escapes into visible
    // text.
    QString text = QStringLiteral(".TH PRAVIX\\-CLI 1 \"\" \"pravix-cli %1\" \"User Commands\"\n")
                       .arg(App::FileVersion());
    text += QStringLiteral(".SH NAME\npravix\\-cli \\- the Pravix photo-print order from the command line\n");
    // .RI and .BR alternate two fonts and join their arguments without blanks, hence the brackets
    // as separate arguments and the quoted " | ".
    text += QStringLiteral(".SH SYNOPSIS\n.B pravix\\-cli\n.I COMMAND\n.RI [ ARGS ]\n.br\n.B pravix\\-cli\n"
                           ".BR \\-\\-help \" | \" \\-\\-man \" | \" \\-\\-bash\\-completion\n");
    text += QStringLiteral(".SH DESCRIPTION\n") + roff(QString::fromUtf8(Description)) + QLatin1Char('\n');
    text += QStringLiteral(".SH COMMANDS\n");
    for (const CliCommand& command : CliCommandList())
        text += QStringLiteral(".TP\n.B %1\n%2\n")
                    .arg(roff(CliSynopsis(command)), roff(QString::fromUtf8(command.summary)));
    text += roffSection(QStringLiteral("EXIT STATUS"), std::begin(ExitCodes), std::end(ExitCodes));
    text += roffSection(QStringLiteral("FILES"), std::begin(Files), std::end(Files));
    text += roffSection(QStringLiteral("ENVIRONMENT"), std::begin(Environment), std::end(Environment));
    text += QStringLiteral(".SH SEE ALSO\n.BR pravix_opt (1),\n.BR systemctl (1)\n");
    return text;
}

QString CliBashCompletion() {
    QStringList names;
    QString cases;
    // Each command gives a word for the first position and one branch of the script's case: a
    // command x taking [--json] becomes x) options="--json" ;;. Names go in unquoted, so they must
    // be plain shell words.
    for (const CliCommand& command : CliCommandList()) {
        names << QString::fromUtf8(command.name);
        cases += QStringLiteral("        %1) options=\"%2\" ;;\n")
                     .arg(QString::fromUtf8(command.name), optionsOf(command).join(QLatin1Char(' ')));
    }
    // %1 takes the command names and %2 the case branches, each ending in its own line break so
    // that esac starts a new line. After --format or --paper the script runs the program as it was
    // typed and keeps the lines whose first field is that word; IFS is a line break there so that
    // names with blanks stay whole. Errors of that call are discarded, so a failure just offers
    // nothing. Elsewhere a word starting with "-" completes to the command's options and others to
    // file names.
    return QStringLiteral(
               "# bash completion for pravix-cli: commands, their options, and the formats and papers of\n"
               "# the catalog as last loaded (pravix-cli catalog --cached).\n"
               "_pravix_cli() {\n"
               "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} options=\n"
               "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
               "        COMPREPLY=($(compgen -W \"%1 --help --man --bash-completion\" -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    if [[ $prev == --format || $prev == --paper ]]; then\n"
               "        local want=${prev#--} kind name names=() IFS=$'\\n'\n"
               "        while IFS=$'\\t' read -r kind name; do\n"
               "            [[ $kind == \"$want\" ]] && names+=(\"$name\")\n"
               "        done < <(\"${COMP_WORDS[0]}\" catalog --cached 2>/dev/null)\n"
               "        COMPREPLY=($(compgen -W \"${names[*]}\" -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    case ${COMP_WORDS[1]} in\n"
               "%2"
               "    esac\n"
               "    if [[ $cur == -* ]]; then\n"
               "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
               "    else\n"
               "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
               "    fi\n"
               "}\n"
               "complete -o filenames -F _pravix_cli pravix-cli\n")
        .arg(names.join(QLatin1Char(' ')), cases);
}
