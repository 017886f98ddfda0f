#pragma once

#include <QString>

// The order folder: per photo a print file "<base>.pic", a thumbnail "<base>.jm" and a print
// record "<base>.jm.dpof". The grid lists the thumbnails; the rest is found from them.

// GetLocalAppData() + "order/", created when missing.
QString OrderFolder();

// True for .JPG, .JPE, .JPEG, .PNG, .BMP and .TIF in any letter case.
bool IsImageFile(const QString& Filename);

// The three file names of one order entry.
struct OrderEntryNames {
    QString pic;
    QString jm;
    QString dpof;
};

// Names for a photo that is being added: the source's base name (a double quote or control
// character in it replaced by "_"), or its first free numbered variant (base_001, ...) when
// base.pic exists. The print file is created empty in the same
// step, so two workers adding photos with the same base name never get the same names.
// Throws PravixError when no file can be created in folder.
OrderEntryNames ReserveOrderEntry(const QString& folder, const QString& sourcePath);

// The print file and record that belong to a listed thumbnail.
OrderEntryNames EntryForThumbnail(const QString& thumbnailPath);
