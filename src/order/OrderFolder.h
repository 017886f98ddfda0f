#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The order folder: per photo a print file "<base>.pic", a thumbnail "<base>.jm" and a print
// record "<base>.jm.dpof". The grid lists the thumbnails; the rest is found from them.

// GetLocalAppData() + "order/", created when missing; its entries' names mended (MendEntryNames)
// the first time it is asked for in a run.
QString OrderFolder();

// True for .JPG, .JPE, .JPEG, .PNG, .BMP and .TIF in any letter case.
bool IsImageFile(const QString& Filename);

// The three file names of one order entry.
struct OrderEntryNames {
    QString pic;
    QString jm;
    QString dpof;
};

// Names for a photo that is being added: the source's base name made fit for the lab
// (LabFileName), or its first free numbered variant (base_001, ...) when an entry of the folder
// already has that name in any letter case: every entry reaches the lab as a file of its own.
// The print file is created empty in the same step, so two workers adding photos with the same
// base name never get the same names. Throws PravixError when no file can be created in folder.
// beforeClaim (may be empty) is told each print file name just before it is tried, so a caller
// can note which name it may own should it be killed in between; what it throws passes through.
OrderEntryNames ReserveOrderEntry(const QString& folder, const QString& sourcePath,
                                  const std::function<void(const QString&)>& beforeClaim = {});

// The base names of the entries in folder (of every file an entry is made of), in natural order.
QStringList EntryBases(const QString& folder);

// Moves the files of entry fromBase in fromFolder that are still there to entry toBase in
// toFolder (on the same filesystem), the listed thumbnail last, each replacing a file of that
// name (the empty print file a reservation made). False when one could not be moved: the files
// not moved yet stay where they were.
bool MoveEntryFiles(const QString& fromFolder, const QString& fromBase, const QString& toFolder,
                    const QString& toBase);

// Renames, all files of an entry together, the entries of folder whose names the lab could not
// hold or that repeat an earlier entry's name in another letter case, as ReserveOrderEntry would
// have named them. A journal in the folder lets a pass cut short by a kill be finished by the
// next one; no file is overwritten or removed.
void MendEntryNames(const QString& folder);

// The print file and record that belong to a listed thumbnail.
OrderEntryNames EntryForThumbnail(const QString& thumbnailPath);

// What follows a thumbnail's name in the names of its entry's side files: the record, the
// low-resolution mark, the source, the fingerprint, the lab mode's enciphered and deciphered pictures.
const QStringList& EntrySideSuffixes();

// Every file the entry of a listed thumbnail may be made of, present or not: its print file, the
// side files (EntrySideSuffixes) and the thumbnail itself, last. Whatever moves,
// renames or deletes an entry takes its files from here, so no side file is left behind.
QStringList EntryFiles(const QString& thumbnailPath);
