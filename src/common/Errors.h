#pragma once

#include <QString>
#include <stdexcept>

// The error that travels inside a flow; the flow's handler shows message() to the user.
class PravixError : public std::runtime_error {
public:
    explicit PravixError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};
