#pragma once

#include "common/AppValues.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// The signed and encrypted deployment profile that names the order server.
namespace DeploymentProfile {

// Number of strings after the host in the profile record; the client ignores them.
constexpr int ExtraStrings = 6;

enum class Status {
    Ok,           // signature valid and record complete
    BadSignature, // not signed with this key pair (or truncated before the signed region)
    Malformed,    // signed, but the lengths or the record do not hold together
};

struct TProfileRecord {
    QString host;
    QStringList extra; // the six further strings
};

struct TReadResult {
    Status status = Status::BadSignature;
    TProfileRecord record;
};

// Reads a profile from its start: verifies, decrypts and parses the record.
TReadResult read(QIODevice& in, const App::TKeyMaterial& keys);

// Reads a profile held in memory.
TReadResult read(const QByteArray& bytes, const App::TKeyMaterial& keys);

// Writes a profile that read() accepts: a random body key encrypted under E, the record
// IDEA-encrypted under it, and the MD5 digest of the signed region signed with D.
QByteArray write(const TProfileRecord& record, const App::TKeyMaterial& keys);

// Short English reason for a status, for the admin tool.
QString describe(Status status);

} // namespace DeploymentProfile
