#include "Programs.h"

namespace {

// A program of the build folder. Windows programs under Wine reach the Linux root, where the
// build folder lies, through drive Z:.
QString built(const char* path) {
    const QString program = QString::fromUtf8(path);
#ifdef Q_OS_WIN
    if (program.startsWith(QLatin1Char('/')))
        return QStringLiteral("Z:") + program;
#endif
    return program;
}

} // namespace

QString PravixCliBin() {
    return built(PRAVIX_CLI_BIN);
}

QString PravixAppBin() {
    return built(PRAVIX_APP_BIN);
}

QString LabServerBin() {
#ifdef PRAVIX_LABSERVER_BIN
    return built(PRAVIX_LABSERVER_BIN);
#else
    return {};
#endif
}

QString PravixAdminBin() {
#ifdef PRAVIX_ADMIN_BIN
    return built(PRAVIX_ADMIN_BIN);
#else
    return {};
#endif
}
