#pragma once

#include <QByteArray>
#include <QString>

// Per-user protection of stored secrets: AES-256-GCM under a random key kept in a file of mode
// 0600. A protected value reads "dp1:" + Base64(nonce, ciphertext, tag); any other value is
// legacy clear text from an earlier installation and is taken as it stands.
class DataProtector {
public:
    // keyFile: where the per-user key lives; created on the first protect().
    explicit DataProtector(QString keyFile);

    // The stored form of a secret; an empty secret stays empty. Throws PravixError when the key
    // file cannot be created.
    QString protect(const QString& clear) const;

    // The secret of a stored value; a protected value that does not decrypt reads as empty.
    QString unprotect(const QString& stored) const;

    // Whether the value is in the protected form.
    static bool isProtected(const QString& stored);

private:
    QByteArray loadKey() const;
    QByteArray loadOrCreateKey() const;

    QString m_keyFile;
};
