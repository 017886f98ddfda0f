#pragma once

#include <QString>

// Names of the files the lab receives. The lab keeps them on Windows disks: in Windows-1251,
// without the characters a Windows file name cannot hold, and ignoring letter case.

// name with every character that Windows-1251 lacks, every control character and each of
// < > : " / \ | ? * replaced by "_".
QString LabFileName(const QString& name);

// What two names share when the lab would store them as one file: LabFileName in upper case.
QString LabNameKey(const QString& name);
