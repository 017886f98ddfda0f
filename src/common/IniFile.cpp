/*
 * Reads and writes single values by treating the file as a list of lines. Both entry points load
 * it through readLines and share the same tests for section and key, so a value is found by the
 * rules it was written by. Writing changes or adds one line in that list and then replaces the
 * file; nothing is cached between calls.
 */
#include "IniFile.h"

#include "common/Errors.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {

bool isSectionLine(const QString& line, QString* name = nullptr) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

// The key of a "key=value" line, empty for any other line.
QString keyOf(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq <= 0 ? QString() : line.left(eq).trimmed();
}

// As the Windows profile functions read it: blanks around the value dropped, then one pair of
// enclosing double quotes, which is how a value keeps its own blanks and quotes.
QString valueOf(const QString& line) {
    QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last piece, which would grow into an extra blank line at
    // each write.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QString IniReadString(const QString& path, const QString& section, const QString& key,
                      const QString& defaultValue) {
    bool inSection = false;
    for (const QString& line : readLines(path)) {
        QString name;
        if (isSectionLine(line, &name))
            inSection = sameName(name, section);
        else if (inSection && sameName(keyOf(line), key))
            return valueOf(line);
    }
    return defaultValue;
}

void IniWriteString(const QString& path, const QString& section, const QString& key, const QString& value) {
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw PravixError(QStringLiteral("Значение с переводом строки нельзя записать в %1").arg(path));
    // Always quoted; valueOf takes off just one pair, so the value "a" with its quotes is written
    // as ""a"" and comes back unchanged.
    const QString entry = key + QStringLiteral("=\"") + value + QLatin1Char('"');
    QStringList lines = readLines(path);
    qsizetype sectionAt = -1;
    qsizetype insertAt = -1;
    bool written = false;
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        QString name;
        if (isSectionLine(lines.at(i), &name)) {
            // The section ends here. Only the first one of this name is searched, and
            // IniReadString meets that one first too.
            if (sectionAt >= 0)
                break;
            if (sameName(name, section))
                sectionAt = insertAt = i + 1;
        } else if (sectionAt >= 0) {
            if (sameName(keyOf(lines.at(i)), key)) {
                lines[i] = entry;
                written = true;
            } else if (!lines.at(i).trimmed().isEmpty()) {
                // Keeps the place behind the last non-blank line, so a new key goes above the
                // blank lines that separate the next section.
                insertAt = i + 1;
            }
        }
    }
    if (!written) {
        if (sectionAt < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << QLatin1Char('[') + section + QLatin1Char(']');
            insertAt = lines.size();
        }
        lines.insert(insertAt, entry);
    }
    // QSaveFile writes beside the target and renames on commit, so a failure leaves the old file
    // as it was.
    QSaveFile file(path);
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PravixError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}
