#pragma once

#include <QStringList>
#include <QTextStream>

// The sub-commands of pravix-admin. Each returns the process exit code: 0 done, 1 failed,
// 2 wrong usage. Messages go to err, results to out, secrets are read from in.
struct AdminIO {
    QTextStream& in;
    QTextStream& out;
    QTextStream& err;
};

// keygen [-o FILE]: a new key pair in the key-file form.
int AdminKeygen(const QStringList& args, AdminIO& io);

// profile --host HOST [--keys FILE] -o FILE: a signed, encrypted profile naming HOST.
int AdminProfile(const QStringList& args, AdminIO& io);

// verify FILE [--keys FILE]: prints the host, or why the profile is refused.
int AdminVerify(const QStringList& args, AdminIO& io);

// lock [--clear]: sets the settings lock from the first line of stdin, or removes it.
int AdminLock(const QStringList& args, AdminIO& io);

// big --in FILE -o FILE.big, or big ORDER_FOLDER: enciphers a picture into the lab's ".big" form
// with the build's pass phrase; for an order folder, NAME.big beside every listed picture NAME,
// made from its print file (the picture itself when it has none).
int AdminBig(const QStringList& args, AdminIO& io);

// The usage text.
QString AdminUsage();
