#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// What the strip keeps about one entry.
struct TThumbItem {
    // Text under the thumbnail; when empty the file name of the entry's path is shown.
    QString Caption;
    // Start of the thumbnail in the strip's cache; -1 while there is none.
    qint64 Offset = -1;
};

// The strip's entries in display order: full paths with one TThumbItem each. The owner reads
// them, may clear the list and delete entries; only the strip inserts (TThumbLine::InsertFile).
class TThumbLineFiles {
public:
    int Count() const { return int(FPaths.size()); }
    // Full path of entry Index.
    const QString& Strings(int Index) const { return FPaths.at(Index); }
    const TThumbItem& Objects(int Index) const { return FItems.at(Index); }
    // Every full path in display order.
    const QStringList& Paths() const { return FPaths; }

    void Clear();
    // Removes entry Index; an index outside the list throws PravixError "List index out of bounds".
    void Delete(int Index);

private:
    friend class TThumbLine;
    // Inserts before Position (0 to Count); another position throws PravixError as Delete does.
    void Insert(int Position, const QString& Path, const TThumbItem& Item);
    void SetOffset(int Index, qint64 Offset) { FItems[Index].Offset = Offset; }

    QStringList FPaths;
    QList<TThumbItem> FItems;
    // Called after every change, so the strip's scroll range follows the owner's deletions.
    std::function<void()> FOnChange;
};
