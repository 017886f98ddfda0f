#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// Process-wide values that every part of the program reads.
namespace App {

// Protocol version sent as "version".
inline const QString VERSION = QStringLiteral("2.2");
// JPEG quality of every prepared file.
constexpr int QUALITY = 98;
// Dots per inch of prepared prints.
constexpr int Resolution = 300;
constexpr const char* ResamplerKernelName = "TCubicKernel";

// The program's file version, four numbers joined by points.
QString FileVersion();

// The main window's caption: its title, two blanks, one more blank and the file version.
QString MainCaption();

// Key pair of the deployment profiles, big-endian byte strings, fixed by the build's key file.
struct TKeyMaterial {
    QByteArray E; // public exponent
    QByteArray N; // modulus
    QByteArray D; // private exponent
};

// The key material the program was built with.
const TKeyMaterial& KeyMaterial();

// The pass phrase of the lab's ".big" picture files, fixed by the build's pass-phrase file.
QString SavePassPhrase();

// The order server host the build names, used when no deployment profile names another.
QString DefaultServer();

// Host of the order server (built-in default until a deployment profile names another).
QString& SERVER();
// External accounting order number from the command line.
QString& Order1C();
// Contact and account data: name, address, phones, manager, e-mail, password.
std::array<QString, 6>& USER();

// Stored passwords that no key opens now (the keyring holding their key does not answer): they
// read as empty and must never go out as such.
struct TUnreadablePasswords {
    bool account = false; // USER slot 5
    bool proxy = false;   // the proxy password
    bool operator==(const TUnreadablePasswords&) const = default;
};
TUnreadablePasswords& UnreadablePasswords();

// The order the upload opened on the server: the server's reply to the opening request.
QString& SESSION();
// The order's number: the text of SESSION after its last "-".
QString& ORDERID();

} // namespace App
