#pragma once

#include <QByteArray>
#include <QString>

// The lab's ".big" picture files: the full-size picture enciphered with Blowfish in CBC mode as
// CbcStream writes it, keyed with the SHA-1 digest of the build's pass phrase (Windows-1251),
// used whole as a 160-bit key. The deciphered file is exactly as long as the ".big" file.
namespace BigFile {

// The 20-byte key of a pass phrase.
QByteArray KeyOf(const QString& passPhrase);

// Deciphers source into target with the build's pass phrase. target appears only complete: it is
// written beside itself and renamed into place. Throws PravixError (source unreadable, target
// not writable); nothing is left at target then.
void Decipher(const QString& source, const QString& target);

// The inverse of Decipher: enciphers a picture into a ".big" file, for labs and tests.
void Encipher(const QString& source, const QString& target);

} // namespace BigFile
