#pragma once

#include "common/CbcStream.h"

// IDEA in CBC mode as the deployment profile uses it, keyed with the MD5 digest of a key text.
class IdeaCbc : public CbcStream {
public:
    explicit IdeaCbc(const QByteArray& keyText);
};
