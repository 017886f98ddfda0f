#pragma once

#include <QString>

// Counts, sizes and durations as a Russian reader expects them: plural forms, КБ and МБ, and
// the Russian decimal comma.

// Russian word form for a count: one (1, 21, ...), few (2-4, 22-24, ...) or many (0, 5-20, ...).
QString RussianPlural(qint64 n, const QString& one, const QString& few, const QString& many);
// "512 байт", "1,5 КБ", "12,3 МБ".
QString FormatBytes(qint64 bytes);
// "850,0 КБ/с".
QString FormatRate(double bytesPerSecond);
// "45 секунд", "2 минуты 5 секунд", "1 час 3 минуты"; rounded up to whole seconds.
QString FormatTimeLeft(double seconds);

// "5 фотографий", "1 фотография": the number and the word in its form.
QString RussianCount(qint64 n, const QString& one, const QString& few, const QString& many);
