#pragma once

#include <QString>

// Names of the files the lab receives. The lab keeps them on Windows disks: in Windows-1251,
// without the characters a Windows file name cannot hold, and ignoring letter case.

// name with every character that Windows-1251 lacks, every control character and each of
// < > : " / \ | ? * replaced by "_", and so are the points and spaces that end it; a device name
// of Windows (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in any case and with any extension) gets a "_"
// after its stem: "con.jpg" is "con_.jpg".
QString LabFileName(const QString& name);

// What two names share when the lab would store them as one file: LabFileName in upper case.
QString LabNameKey(const QString& name);
