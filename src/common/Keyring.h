#pragma once

#include <QByteArray>
#include <QString>

// Secrets of this program in the desktop keyring (the Secret Service or KWallet, through
// QtKeychain), each under service "Kadrum-OPT" and a name. Every call waits for the keyring's
// answer while the event loop runs (an unlock prompt may come up); without an application object
// the keyring is taken as absent.
namespace Keyring {

enum class Status {
    Found,       // the keyring answered with the secret
    Missing,     // the keyring answered: no such secret
    Unreachable, // no keyring answered (none runs, none is installed, the user refused access)
};

struct TKeyringRead {
    Status status = Status::Unreachable;
    QByteArray secret;
};

// The secret stored under name.
TKeyringRead read(const QString& name);

// Stores secret under name, replacing what was there; false when no keyring took it.
bool write(const QString& name, const QByteArray& secret);

} // namespace Keyring
