/*
 * Builds the Russian lines about an order's photos and prints. The summary takes two passes over
 * the entries, because whether groups name their paper must be settled before prints are summed
 * under the group's name.
 */
#include "OrderSummary.h"

#include "common/RussianFormat.h"

#include <QSet>
#include <QStringList>

QString PhotoCount(qint64 n) {
    return RussianCount(n, QStringLiteral("снимок"), QStringLiteral("снимка"), QStringLiteral("снимков"));
}

QString OrderSummaryText(const QList<TSummaryEntry>& entries) {
    if (entries.isEmpty())
        return {};
    QSet<QString> papers;
    // Formatless entries stay out, so their paper cannot make the groups name papers.
    for (const TSummaryEntry& entry : entries)
        if (!entry.format.isEmpty())
            papers.insert(entry.paper);
    const bool namePaper = papers.size() > 1;
    QStringList groups;
    // Parallel to groups: both grow together and share an index.
    QList<qint64> counts;
    qint64 prints = 0;
    for (const TSummaryEntry& entry : entries) {
        if (entry.format.isEmpty())
            continue;
        prints += entry.qty;
        const QString group = namePaper ? entry.format + QLatin1Char(' ') + entry.paper : entry.format;
        const qsizetype at = groups.indexOf(group);
        if (at < 0) {
            groups << group;
            counts << entry.qty;
        } else {
            counts[at] += entry.qty;
        }
    }
    // Photos count every entry, prints only those with a format: quantities 3 and 2 plus a
    // formatless entry give 3 photos, 5 prints.
    QString text = PhotoCount(entries.size()) + QStringLiteral(", ") +
                   RussianCount(prints, QStringLiteral("отпечаток"), QStringLiteral("отпечатка"),
                                QStringLiteral("отпечатков"));
    QStringList parts;
    for (qsizetype i = 0; i < groups.size(); ++i)
        parts << groups.at(i) + QStringLiteral(" — ") + QString::number(counts.at(i));
    if (!parts.isEmpty())
        text += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    return text;
}

QString MarkedCountText(int marked) {
    return marked > 0 ? QStringLiteral("Отмечено: ") + PhotoCount(marked) : QString();
}
