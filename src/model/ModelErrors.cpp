#include "model/ModelErrors.h"

#include "library/Library.h"
#include "paths/AppPaths.h"
#include "platform/Failure.h"

namespace LibraryErrors {

Kind kind(const std::exception_ptr& error) {
    if (!error) {
        return Kind::other;
    }
    try {
        std::rethrow_exception(error);
    } catch (const Library::LibraryUnreadable& unreadable) {
        return unreadable.missing ? Kind::missing : Kind::unreadable;
    } catch (const Library::LibraryEmpty&) {
        return Kind::empty;
    } catch (...) {
        return Kind::other;
    }
}

QString text(const std::exception_ptr& error) {
    // A damaged or unwritable index met after the open gets the sentence it
    // gets at the open, not SQLite's words.
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const SQLError& sql) {
        if (sql.cause() == SQLError::Cause::damaged || sql.cause() == SQLError::Cause::notWritable) {
            return Library::openFailureText(sql, AppPaths::databaseURL());
        }
    } catch (...) {
    }
    return describeError(error);
}

} // namespace LibraryErrors
