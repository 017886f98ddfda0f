#pragma once

#include "lab/Bill.h"

#include <QByteArray>

// The lab's price page for this customer (Windows-1251 HTML from getprice3.php), asked anew every
// time. Throws THttpError when the server cannot be reached or refuses.
QByteArray RequestPriceList(const TLabAccess& access);
