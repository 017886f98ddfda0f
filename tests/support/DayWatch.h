#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

// The days a step may have taken for today: the day it started on and the day it ended on, which
// differ only when it ran across midnight. Made before the step, it lets a check built from the
// date agree with the step whenever it runs.
class DayWatch {
public:
    DayWatch() : m_start(QDate::currentDate()) {}

    // The days in Format, the start day first.
    QStringList days(const QString& Format) const {
        QStringList result{m_start.toString(Format)};
        const QString now = QDate::currentDate().toString(Format);
        if (now != result.first())
            result << now;
        return result;
    }

    // Make(day) of the first day in Format for which Found holds; empty when none does.
    QString pick(const QString& Format, const std::function<QString(const QString&)>& Make,
                 const std::function<bool(const QString&)>& Found) const {
        for (const QString& day : days(Format))
            if (Found(Make(day)))
                return Make(day);
        return {};
    }

private:
    QDate m_start;
};
