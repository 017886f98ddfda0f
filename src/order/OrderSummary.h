#pragma once

#include <QList>
#include <QString>

// The order at a glance, as the line under the grid shows it: how many photos and prints, and
// how the prints fall into formats and papers, so a customer sees what the order holds before
// the bill.

// What one entry's print record orders; an entry without a record has an empty format and 0.
struct TSummaryEntry {
    QString format;
    QString paper;
    int qty = 0;
};

// "48 снимков, 53 отпечатка: 10x15 — 40, 20x30 — 13": groups in the order their first entry
// comes in the order. When the entries use more than one paper, each group names its paper too
// ("10x15 Глянец — 40"). Empty for an empty order.
QString OrderSummaryText(const QList<TSummaryEntry>& entries);

// "Отмечено: 5 снимков"; empty when nothing is marked.
QString MarkedCountText(int marked);

// "3 снимка" and the like: a number of photos in its Russian form.
QString PhotoCount(qint64 n);
