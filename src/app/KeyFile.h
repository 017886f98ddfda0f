#pragma once

#include "common/AppValues.h"

#include <QString>
#include <optional>

// The key file of the deployment profiles: three lines "E=<hex>", "N=<hex>", "D=<hex>",
// big-endian; lines starting with '#' are comments.
namespace KeyFile {

// Parses the text; nullopt with the reason in error when a line is missing or not hexadecimal.
std::optional<App::TKeyMaterial> parse(const QByteArray& text, QString* error = nullptr);

// Reads and parses a key file.
std::optional<App::TKeyMaterial> read(const QString& path, QString* error = nullptr);

// The key file text of a key pair, headed by the comment lines given.
QByteArray format(const App::TKeyMaterial& keys, const QString& comment = {});

// A new key pair: a 360-bit modulus, a 6-byte public exponent and the matching private exponent,
// padded to 6, 45 and 45 bytes.
App::TKeyMaterial generate();

} // namespace KeyFile
