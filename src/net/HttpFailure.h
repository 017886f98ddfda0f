#pragma once

#include <QString>

class HttpTransfer;
struct TProxySettings;

// Why a request to the lab failed, as far as what the user must do about it differs.
enum class THttpFailure {
    // No connection, no answer, a broken one, a bad address: the network or the lab.
    Connection,
    // The request went out whole and the connection died before any reply: the lab may have it.
    Unanswered,
    // The server answered with a refusing status.
    Status,
    // The proxy turned our credentials or our tunnel down.
    ProxyRefused,
    // The lab's certificate is not trusted.
    Certificate,
    // The reply was longer than a reply may be.
    TooLarge,
};

// A failed transfer in the user's words: what happened and what to check, curl's own text after
// it in brackets for support.
struct THttpFailureText {
    THttpFailure failure;
    QString message;
};

// The failure of a transfer that ended without going through (its result is not CURLE_OK).
THttpFailureText DescribeFailedTransfer(const HttpTransfer& transfer, const TProxySettings& proxy);
