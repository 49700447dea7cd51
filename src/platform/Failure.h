#pragma once

#include <QString>

#include <exception>
#include <utility>

// Base of every error the program reports to the user: its description is one
// complete sentence, usually with the remedy.
class Failure : public std::exception {
public:
    explicit Failure(QString description)
        : description_(std::move(description)), utf8_(description_.toUtf8()) {}

    const QString& description() const noexcept { return description_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString description_;
    QByteArray utf8_;
};

// The one sentence of any error: a Failure's description, another exception's
// text, or "unknown error" when there is none.
QString describeError(const std::exception_ptr& error);
