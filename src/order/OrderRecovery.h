#pragma once

#include <QString>

// Puts right what a program killed while it worked on the order of dataFolder left: the sent
// entries of an order the lab had confirmed still to leave the order (FinishConfirmedSend),
// and, the first time this program takes the order, files that belong to no listed entry
// (RemoveOrderLeftovers). Called by OrderLock once it holds the lock. Never throws.
void RecoverOrder(const QString& dataFolder);
