#pragma once
// The one error type the program raises: a message for the standard error box.

#include <QString>
#include <exception>

class RadioError : public std::exception {
public:
    explicit RadioError(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
