#include "model/ModelErrors.h"

#include "library/Library.h"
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
    return describeError(error);
}

} // namespace LibraryErrors
