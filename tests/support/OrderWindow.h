#pragma once

#include "app/Startup.h"

#include <QString>
#include <memory>

class TMainForm;

// One order entry as the photo preparation leaves it: a thumbnail, a print file and the record
// of Qty prints of Format on Paper, framed "Как есть".
void WriteOrderEntry(const QString& Folder, const QString& Base, int Qty = 1, const QString& Format = "10x15",
                     const QString& Paper = "Глянец");

// The main window as the program opens it for the demo customer of the lab server at Server
// (Decisions' own choices kept), shown.
std::unique_ptr<TMainForm> OpenMainWindow(const QString& Server, TStartupDecisions Decisions = {});
