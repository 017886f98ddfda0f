#pragma once

#include <QString>
#include <QStringList>

class QTemporaryDir;

// A certificate authority of the test's own (ca.pem) and the server certificate it signed for
// localhost (server.pem, server.key), in dir. A new authority each time: one trusted by an earlier
// test does not vouch for it.
bool makeTestAuthority(const QTemporaryDir& dir);

// Flags that make the lab server speak TLS with the authority's certificate in dir.
QStringList tlsFlags(const QTemporaryDir& dir);
