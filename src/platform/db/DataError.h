#pragma once

#include <QString>
#include <stdexcept>

// The data layer's error: carries the engine's (or our own) message as text.
// Commands that do not catch it let it reach the application object, which shows it.
class DataError : public std::runtime_error
{
public:
    explicit DataError(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text)
    {
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};
