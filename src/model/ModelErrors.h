#pragma once

#include <QString>

#include <exception>

// Reading the errors that library work throws, as the model reports them.
namespace LibraryErrors {

enum class Kind {
    missing,    // the library folder does not exist
    unreadable, // the library folder exists but cannot be listed
    empty,      // the library folder lists no font while the index knows files
    other,
};

Kind kind(const std::exception_ptr& error);
// The error's one sentence; "unknown error" for an error that has none.
QString text(const std::exception_ptr& error);

} // namespace LibraryErrors
