// libFuzzer target for the deployment-profile reader. The first byte picks the shape: raw bytes
// (the reader as the program meets a file), or the rest wrapped in a valid signature, so the
// fuzzer also reaches the body-key lengths, the decryption and the record parser behind it.
#include "app/DeploymentProfile.h"
#include "app/RSA.h"
#include "common/AppValues.h"
#include "common/Crypto.h"

#include <QtEndian>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const auto& keys = App::KeyMaterial();
    QByteArray input(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] & 1) {
        const QByteArray signature = RSASignStr(keys.D, keys.N, Crypto::md5(input));
        QByteArray length(4, '\0');
        qToLittleEndian<qint32>(static_cast<qint32>(signature.size()), length.data());
        input = length + signature + input;
    }
    const auto result = DeploymentProfile::read(input, keys);
    if (result.status == DeploymentProfile::Status::Ok &&
        result.record.extra.size() != DeploymentProfile::ExtraStrings)
        __builtin_trap();
    return 0;
}
