/*
 * Drops separators and control characters first, because that can bring two dots together ("a./.b"
 * becomes "a..b"), then pairs of dots, and last the dots and blanks at both ends, which the
 * earlier steps may have uncovered.
 */
#include "FolderName.h"

QString CleanFolderName(const QString& text) {
    QString name;
    name.reserve(text.size());
    for (const QChar c : text)
        if (c != QLatin1Char('/') && c != QLatin1Char('\\') && c.category() != QChar::Other_Control)
            name.append(c);
    // Removing one ".." can join the dots around it into another.
    while (name.contains(QLatin1String("..")))
        name.remove(QLatin1String(".."));
    qsizetype first = 0;
    qsizetype last = name.size();
    const auto trimmed = [](QChar c) { return c == QLatin1Char('.') || c.isSpace(); };
    while (first < last && trimmed(name.at(first)))
        ++first;
    while (last > first && trimmed(name.at(last - 1)))
        --last;
    name = name.mid(first, last - first);
    return name.isEmpty() ? QStringLiteral("_") : name;
}
