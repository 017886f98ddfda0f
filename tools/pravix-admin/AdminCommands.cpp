/*
 * Carries out the pravix-admin commands: making keys, writing and checking deployment profiles,
 * setting or clearing the settings lock, and enciphering pictures. A command first passes its
 * arguments through parseOptions and returns by usageError before it touches a key, file or
 * setting if they don't fit. The profile commands then get their keys from loadKeys, and files of
 * keys or profiles go out through writeFile. The helpers print their own error message, so a
 * caller only turns their result into an exit code. No state is kept between calls; all text
 * passes through the AdminIO streams.
 */
#include "AdminCommands.h"

#include "app/DeploymentProfile.h"
#include "app/KeyFile.h"
#include "common/Errors.h"
#include "lab/SettingsStore.h"
#include "order/BigFile.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <map>
#include <optional>

namespace {

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int Usage = 2;

// Options of the form "--name value" or "-o value"; flags listed in flags take no value.
struct Options {
    std::map<QString, QString> values;
    QStringList positional;
    // Goes false on an unknown option or one lacking its value; callers must test it before they
    // use the rest.
    bool ok = true;
};

Options parseOptions(const QStringList& args, const QStringList& withValue, const QStringList& flags = {}) {
    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // The next argument is taken as the value whatever it looks like, so "-o --keys" stores
        // "--keys" under "-o". An option of this kind in last place fails the size test and,
        // unless it is also a flag, ends up in the '-' branch, which clears ok. When an option is
        // repeated, the last value wins.
        if (withValue.contains(arg) && i + 1 < args.size())
            options.values[arg] = args[++i];
        else if (flags.contains(arg))
            options.values[arg] = QStringLiteral("1");
        else if (arg.startsWith(QLatin1Char('-')))
            options.ok = false;
        else
            options.positional << arg;
    }
    return options;
}

// Without --keys this yields a default-constructed App::KeyMaterial. An empty optional means the
// key file could not be read and the reason is already on err, so callers just return Failed.
std::optional<App::TKeyMaterial> loadKeys(const Options& options, AdminIO& io) {
    const auto it = options.values.find(QStringLiteral("--keys"));
    if (it == options.values.end())
        return App::KeyMaterial();
    QString error;
    auto keys = KeyFile::read(it->second, &error);
    if (!keys)
        io.err << "pravix-admin: " << it->second << ": " << error << Qt::endl;
    return keys;
}

// Writes the whole file or nothing; a key file gets owner-only rights.
bool writeFile(const QString& path, const QByteArray& bytes, bool secret, AdminIO& io) {
    // QSaveFile collects the bytes in a temporary file and puts it in place of path at commit().
    // Any earlier return drops the temporary file and leaves an existing target as it was.
    QSaveFile file(path);
    // The order matters: rights are narrowed after open() but before write(), so the secret bytes
    // never sit in a file with wider rights. A short write counts as failure, and commit() runs
    // only when all before it succeeded.
    if (!file.open(QIODevice::WriteOnly) ||
        (secret && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        io.err << "pravix-admin: " << path << ": " << file.errorString() << Qt::endl;
        return false;
    }
    return true;
}

// Arguments a command does not take: the usage text and the usage exit code.
int usageError(AdminIO& io) {
    io.err << AdminUsage();
    return Usage;
}

} // namespace

QString AdminUsage() {
    return QStringLiteral("usage: pravix-admin COMMAND [ARGS]\n\n"
                          "  keygen [-o FILE]                          new key pair (E, N, D lines)\n"
                          "  profile --host HOST [--keys FILE] -o FILE  signed deployment profile\n"
                          "  verify FILE [--keys FILE]                 print the profile's host\n"
                          "  lock [--clear]                            set the settings lock from stdin\n"
                          "  big --in FILE -o FILE.big | big FOLDER    encipher pictures into .big files\n");
}

int AdminKeygen(const QStringList& args, AdminIO& io) {
    const Options options = parseOptions(args, {QStringLiteral("-o")});
    if (!options.ok || !options.positional.isEmpty())
        return usageError(io);
    const QByteArray text = KeyFile::format(
        KeyFile::generate(), QStringLiteral("Deployment key pair of pravix_opt. Keep D secret."));
    const auto it = options.values.find(QStringLiteral("-o"));
    if (it == options.values.end()) {
        io.out << text << Qt::flush;
        return Done;
    }
    // Passing true asks for owner-only rights, as the text holds the secret D line.
    return writeFile(it->second, text, true, io) ? Done : Failed;
}

int AdminProfile(const QStringList& args, AdminIO& io) {
    const Options options =
        parseOptions(args, {QStringLiteral("--host"), QStringLiteral("--keys"), QStringLiteral("-o")});
    const auto host = options.values.find(QStringLiteral("--host"));
    const auto output = options.values.find(QStringLiteral("-o"));
    // The end() tests come before host->second is read, since || stops at the first true operand.
    // An explicitly empty host is a usage error too.
    if (!options.ok || !options.positional.isEmpty() || host == options.values.end() ||
        output == options.values.end() || host->second.isEmpty())
        return usageError(io);
    const auto keys = loadKeys(options, io);
    if (!keys)
        return Failed;
    const QByteArray profile = DeploymentProfile::write({host->second, {}}, *keys);
    return writeFile(output->second, profile, false, io) ? Done : Failed;
}

int AdminVerify(const QStringList& args, AdminIO& io) {
    const Options options = parseOptions(args, {QStringLiteral("--keys")});
    if (!options.ok || options.positional.size() != 1)
        return usageError(io);
    const auto keys = loadKeys(options, io);
    if (!keys)
        return Failed;
    QFile file(options.positional.first());
    if (!file.open(QIODevice::ReadOnly)) {
        io.err << "pravix-admin: " << file.fileName() << ": " << file.errorString() << Qt::endl;
        return Failed;
    }
    const auto result = DeploymentProfile::read(file, *keys);
    if (result.status != DeploymentProfile::Status::Ok) {
        io.err << "pravix-admin: refused: " << DeploymentProfile::describe(result.status) << Qt::endl;
        return Failed;
    }
    io.out << result.record.host << Qt::endl;
    return Done;
}

int AdminLock(const QStringList& args, AdminIO& io) {
    const Options options = parseOptions(args, {}, {QStringLiteral("--clear")});
    if (!options.ok || !options.positional.isEmpty())
        return usageError(io);
    // The store is built inside the try block so that a PravixError from opening it is reported
    // like one from setting or clearing the lock.
    try {
        SettingsStore store;
        if (options.values.count(QStringLiteral("--clear"))) {
            store.clearLock();
            io.out << "settings lock removed" << Qt::endl;
            return Done;
        }
        // readLine() drops the line ending and gives a null string at end of input, so a blank
        // first line and an empty stdin are both turned down below. With --clear, stdin is not
        // read at all.
        const QString code = io.in.readLine();
        if (code.isEmpty()) {
            io.err << "pravix-admin: the code (first line of stdin) is empty" << Qt::endl;
            return Failed;
        }
        store.setLock(code);
        io.out << "settings lock set in " << store.fileName() << Qt::endl;
        return Done;
    } catch (const PravixError& e) {
        io.err << "pravix-admin: " << e.message() << Qt::endl;
        return Failed;
    }
}

int AdminBig(const QStringList& args, AdminIO& io) {
    const Options options = parseOptions(args, {QStringLiteral("--in"), QStringLiteral("-o")});
    const auto in = options.values.find(QStringLiteral("--in"));
    const auto output = options.values.find(QStringLiteral("-o"));
    // The two forms exclude each other: single needs both options and no positional argument,
    // folder needs one positional argument and no options. "big --in a.jpg" fits neither and gets
    // the usage text.
    const bool single =
        in != options.values.end() && output != options.values.end() && options.positional.isEmpty();
    const bool folder = options.values.empty() && options.positional.size() == 1;
    if (!options.ok || (!single && !folder))
        return usageError(io);
    QList<std::pair<QString, QString>> jobs;
    if (single) {
        jobs.append({in->second, output->second});
    } else {
        if (!QFileInfo(options.positional.first()).isDir()) {
            io.err << "pravix-admin: " << options.positional.first() << ": not a folder" << Qt::endl;
            return Failed;
        }
        for (const QString& entry : ListOrder(options.positional.first())) {
            const QString pic = EntryForThumbnail(entry).pic;
            // The target is named after the listed entry even when the source is its print file,
            // and keeps the extension: "a.jpg" gives "a.jpg.big".
            jobs.append({QFileInfo::exists(pic) ? pic : entry, entry + QStringLiteral(".big")});
        }
    }
    // One failed job doesn't stop the others, but Failed sticks: if the second of three fails, two
    // targets are printed and the exit code is 1. A folder that lists no pictures returns Done
    // with no output.
    int result = Done;
    for (const auto& [source, target] : jobs) {
        try {
            BigFile::Encipher(source, target);
            io.out << target << Qt::endl;
        } catch (const PravixError& e) {
            io.err << "pravix-admin: " << e.message() << Qt::endl;
            result = Failed;
        }
    }
    return result;
}
