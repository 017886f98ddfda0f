#pragma once

#include <QByteArray>
#include <QString>

// The lab's ".big" picture files: the full-size picture enciphered with Blowfish in CBC mode as
// CbcStream writes it, keyed with the SHA-1 digest of the build's pass phrase (Windows-1251),
// used whole as a 160-bit key. The deciphered file is exactly as long as the ".big" file.
namespace BigFile {

// What a deciphered picture that is no picture says: the file was made with another phrase.
inline const QString WrongKey = QStringLiteral("неверный ключ");

// The 20-byte key of a pass phrase. Throws PravixError for a phrase that Windows-1251 cannot
// spell: its characters would all become the same "?" and the key another one than the lab's.
QByteArray KeyOf(const QString& passPhrase);

// True when bytes start as a JPEG, PNG, TIFF or BMP file does.
bool HasPictureSignature(const QByteArray& bytes);

// Deciphers source into target (raw file-system bytes) with the build's pass phrase. target
// appears only complete and synced (DurableFile). Throws PravixError (source unreadable, target
// not writable, or WrongKey when the deciphered start is no picture); nothing is at target then.
void Decipher(const QString& source, const QByteArray& target);
void Decipher(const QString& source, const QString& target);

// The inverse of Decipher (without the picture check): enciphers a file into a ".big" file, for
// labs and tests.
void Encipher(const QString& source, const QString& target);

} // namespace BigFile
