#pragma once
// Error types shared by every subsystem. Texts are QString; what() gives UTF-8.
#include <QString>
#include <stdexcept>

namespace xlib {

// Base of the station's own errors: carries the text shown to the operator.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const noexcept { return m_text; }
private:
    QString m_text;
};

// File and folder failures, with the system's text.
class IoError : public Error { public: using Error::Error; };

// A text that is not a valid number.
class ConvertError : public Error { public: using Error::Error; };

// The silent stop: ends the operator's action without a further message.
class Abort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

// Qt-aware text of any exception, for the guard and for callers that show it.
QString exceptionText(const std::exception &e);

} // namespace xlib
