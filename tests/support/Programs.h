#pragma once

#include <QString>

// The programs the tests run, as built beside them. Their paths are compiled into the support
// library alone, so that no test's own object depends on where the build folder lies and a
// compiler cache shares them between checkouts.

// pravix-cli.
QString PravixCliBin();
// The order window's program.
QString PravixAppBin();
// The reference lab server; empty when it is not built.
QString LabServerBin();
// The lab's administration tool; empty when it is not built.
QString PravixAdminBin();
