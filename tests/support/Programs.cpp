/*
 * Returns paths compiled in as macros; the two optional programs give an empty string when their
 * macro is undefined.
 */
#include "Programs.h"

QString PravixCliBin() {
    return QStringLiteral(PRAVIX_CLI_BIN);
}

QString PravixAppBin() {
    return QStringLiteral(PRAVIX_APP_BIN);
}

QString LabServerBin() {
#ifdef PRAVIX_LABSERVER_BIN
    return QStringLiteral(PRAVIX_LABSERVER_BIN);
#else
    return {};
#endif
}

QString PravixAdminBin() {
#ifdef PRAVIX_ADMIN_BIN
    return QStringLiteral(PRAVIX_ADMIN_BIN);
#else
    return {};
#endif
}
