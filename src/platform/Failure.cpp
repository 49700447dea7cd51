/*
 * Turns a captured exception into text by rethrowing it and matching its type, Failure before its
 * base std::exception.
 */
#include "platform/Failure.h"

QString describeError(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so null returns first.
    if (!error) {
        return QStringLiteral("unknown error");
    }
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
