#pragma once

#include <QByteArray>

// Whether raw bytes name the same file once decoded to a QString and encoded again.
bool RawNameRoundTrips(const QByteArray& raw);
