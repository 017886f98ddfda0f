#pragma once

#include "order/OrderHistory.h"

#include <QString>
#include <QStringList>

// The lab's confirmation of an order, kept beside the order folder ("sent.confirmed" in the
// data folder) from before the first sent entry leaves the order until the last has: a program
// killed in between leaves it, and the next one to take the order lock finishes the work from it,
// so photos the lab holds are never sent again and the history never says the lab did not confirm.

// Notes the confirmation: the attempt's final record as it is to be written to the history at
// databasePath (unwritten: why the database did not take the attempt, empty while it did) and
// the thumbnails of the sent entries. False when the note could not be made whole on the disk.
bool NoteConfirmedSend(const QString& dataFolder, const THistoryRecord& record, const QString& databasePath,
                       const QString& unwritten, const QStringList& thumbnails);
// The sent entries have left the order: the note goes.
void ForgetConfirmedSend(const QString& dataFolder);
// Finishes what a confirmed send left, when its note is there: the history gets the attempt's end
// and the entries still in the order leave it. Call it holding the order lock. Never throws.
void FinishConfirmedSend(const QString& dataFolder);
