#pragma once

#include <QString>
#include <QStringList>
#include <array>

class TDPOF;

// One line of the statistic while it is being built.
struct TBillItem {
    QString Name;    // crop mode, or "RedEye" for the red-eye line
    QString Format;  // print format
    QString Texture; // paper texture
    int Qty = 0;
};

// The statistic text the lab prices an order by: one "Name=Format=Qty=Texture" line per crop
// mode, format and paper (plus one red-eye line), CR LF between lines. files are the order's
// thumbnails in grid order; each one's record is the file name + ".dpof". Throws EReadError or
// PravixError when a record cannot be read.
QString GetOrderStatistic(const QStringList& files);

// The same statistic of records already read, in grid order.
QString OrderStatisticOf(const QList<TDPOF>& records);

// The message shown when the contact data are not complete enough to bill or send an order.
extern const QString MissingContactMessage;

// Whether the contact slots allow a bill or an order: company (not "2"), address, e-mail and
// password present after trimming.
bool ContactDataComplete(const std::array<QString, 6>& user);

// ContactDataComplete, and when not, the user told why: the stored account password cannot be
// read (the keyring does not answer), or the contact data are missing.
bool CheckContactData(const std::array<QString, 6>& user);
