#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Per-user protection of stored secrets: AES-256-GCM under a random key. The key lives in the
// desktop keyring when one answers, else in a key file of mode 0600; a key file moves into a
// keyring that answers later. A protected value reads "dp1:" + Base64(nonce, ciphertext, tag);
// any other value is legacy clear text from an earlier installation and is taken as it stands.
// On Windows the system's per-user data protection (CryptProtectData) seals the value instead,
// which reads "dpapi1:" + Base64(blob); the key file is not used there.
class DataProtector {
public:
    // Where the key is kept.
    enum class KeyPlace { None, Keyring, File };

    // keyFile: where the key lives without a keyring; its path also names the key in the keyring.
    explicit DataProtector(QString keyFile);

    // The stored form of a secret; an empty secret stays empty. Creates the key on first use.
    // The key's place is read again first: another process may have moved the key into a keyring
    // and retired the key file since. Throws PravixError when no key can be created.
    QString protect(const QString& clear) const;

    // The secret of a stored value; a protected value that no key decrypts reads as empty and
    // sets *unreadable (when given).
    QString unprotect(const QString& stored, bool* unreadable = nullptr) const;

    // Whether the value is in the protected form.
    static bool isProtected(const QString& stored);

    // Where the key is kept now.
    KeyPlace keyPlace() const;

    // Whether a key file is left beside the keyring's key: values protected while the keyring did
    // not answer. Once they are protected anew, dropKeyFile() removes it.
    bool hasKeyFileBesideKeyring() const;
    void dropKeyFile() const;

private:
    struct Keys {
        QByteArray primary; // protects new values
        QByteArray spare;   // the key file's key beside the keyring's, still read
        KeyPlace place = KeyPlace::None;
    };

    const Keys& keys() const;
    // Reads the keys, moving a key file into a keyring that answers.
    Keys settleKeys() const;
    QByteArray loadFileKey() const;
    void createFileKey() const;

    QString m_keyFile;
    mutable std::optional<Keys> m_keys;
};
