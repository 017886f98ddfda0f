/*
 * The MD5 digest turns a key text of any length into the 16 bytes IDEA needs.
 */
#include "IdeaCbc.h"

#include "common/Crypto.h"

IdeaCbc::IdeaCbc(const QByteArray& keyText) : CbcStream("IDEA", Crypto::md5(keyText)) {}
