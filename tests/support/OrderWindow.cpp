/*
 * Prepares what order window tests start from: the files of an order entry on disk, and a shown
 * main window signed up with the demo account. A file that cannot be written ends the test program
 * at once.
 */
#include "OrderWindow.h"

#include "LabServer.h"
#include "app/gui/MainU.h"
#include "common/AppValues.h"
#include "order/DPOFU.h"

#include <QDir>
#include <QFile>
#include <QImage>

void WriteOrderEntry(const QString& Folder, const QString& Base, int Qty, const QString& Format,
                     const QString& Paper) {
    QDir().mkpath(Folder);
    QImage thumb(134, 200, QImage::Format_RGB32);
    thumb.fill(Qt::darkCyan);
    // The format is named because the ".jm" suffix does not tell Qt to write a JPEG. Folder must
    // end with a slash: "out" and "a" would give "outa.jm".
    if (!thumb.save(Folder + Base + ".jm", "JPG", 90))
        qFatal("cannot write the thumbnail of %s", qPrintable(Base));
    QFile pic(Folder + Base + ".pic");
    if (!pic.open(QIODevice::WriteOnly) || pic.write("print file of " + Base.toUtf8()) <= 0)
        qFatal("cannot write %s", qPrintable(pic.fileName()));
    TDPOF record;
    record.setPaperFormat(Format);
    record.setPaperTexture(Paper);
    record.setCrop("Как есть");
    record.setQty(Qty);
    record.SaveToFile(Folder + Base + ".jm.dpof");
}

std::unique_ptr<TMainForm> OpenMainWindow(const QString& Server, TStartupDecisions Decisions) {
    // Decisions is a copy, so these overwrites do not reach the caller.
    Decisions.SERVER = Server;
    Decisions.caption = App::MainCaption();
    Decisions.USER[0] = "Фотостудия";
    Decisions.USER[1] = "ул. Примерная, 1";
    Decisions.USER[4] = LabServer::DemoEmail;
    Decisions.USER[5] = LabServer::DemoPassword;
    ApplyStartup(Decisions);
    auto form = std::make_unique<TMainForm>(Decisions);
    form->show();
    return form;
}
