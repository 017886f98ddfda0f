#pragma once

#include "order/SaveOrder.h"

#include <functional>

class QWidget;

// The save command of the main window: the surname prompt, the save with a progress dialog over
// owner, the closing message naming the folder the order went to with the offer to open it. A
// failure before anything moved, or a save that left photos behind, is shown as an error.
// saved is called once photos have moved, before the message, so the window shows what is left.
void SaveOrderInteractive(QWidget* owner, const TSaveSettings& settings,
                          const std::function<void()>& saved = {});

// The closing message of a complete save: "Заказ сохранен!", that the order left the window for
// its folder, the folder, and the question whether to open it.
QString SavedMessage(const TSaveResult& result);

// The folder chooser "Выбор папки для записи" over owner, opened in savePath. A chosen folder is
// stored in dataDir's settings file and put in savePath; a cancelled chooser changes nothing, and
// a folder that cannot be stored is told and changes nothing either.
void ChooseSavePath(QWidget* owner, const QString& dataDir, QString& savePath);
