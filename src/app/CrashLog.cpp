/*
 * Leaves a text report on disk when the process dies from an uncaught exception or a fatal signal.
 * Two paths do this: write, writeIn and the text builders use Qt freely, while onFatalSignal and
 * writeSignalReport work from buffers that prepare fills beforehand. install has to run first,
 * since until then no handler is set and no folder or header text is ready. An uncaught exception
 * takes both paths, as onTerminate writes its report and then aborts. Separately,
 * copySystemReports gathers matching .ips reports from another folder, using isOwnReport to pick
 * them.
 */
#include "app/CrashLog.h"

#include "kestova/config.h"
#include "paths/AppPaths.h"
#include "platform/RegularFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTimeZone>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

namespace {

constexpr int fatalSignals[] = {SIGABRT, SIGILL, SIGTRAP, SIGSEGV, SIGBUS, SIGFPE};
constexpr int maxFrames = 128;

// Everything the signal handler touches, prepared by install() before any
// handler is set and never changed or freed afterwards. Static storage, so
// nothing is allocated and nothing is destroyed while a handler may run.
struct Prepared {
    char folder[CrashLog::maxFolderBytes + 1] = {};
    bool folderReady = false;
    char prefix[2048] = {};
    std::size_t prefixLength = 0; // 0: the prefix could not be made
    char path[CrashLog::pathBufferBytes] = {};
    char number[32] = {};
    void* frames[maxFrames] = {};
};
Prepared prepared;

// The first thread to fault writes the report; one that faults meanwhile
// waits for it instead of sharing the buffers.
std::atomic<int> reporting{0};

// The handler runs on a stack of its own, so a stack overflow still leaves a
// report. Big enough for the unwinder and backtrace_symbols_fd.
alignas(16) char alternateStack[256 * 1024];

void writeAll(int fd, const char* bytes, std::size_t length) noexcept {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Only async-signal-safe calls from here on.
void writeSignalReport(int sig) noexcept {
    if (!prepared.folderReady || prepared.prefixLength == 0) {
        return;
    }
    const long long seconds = static_cast<long long>(::time(nullptr));
    int fd = -1;
    // Each counter gives another name within the same second: signal 11 at 1700000000 tries
    // signal-11-1700000000.txt, then signal-11-1700000000-2.txt. O_EXCL makes a taken name fail
    // with EEXIST, the one error worth another try; a missing folder, for example, ends the
    // attempt at once.
    for (int counter = 1; counter <= 99 && fd < 0; ++counter) {
        if (!CrashLog::signalReportPath(prepared.path, sizeof prepared.path, prepared.folder, sig, seconds,
                                        counter)) {
            return;
        }
        fd = ::open(prepared.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) {
            return;
        }
    }
    if (fd < 0) {
        return;
    }
    writeAll(fd, prepared.prefix, prepared.prefixLength);
    // The prefix ends in "Fatal signal ", so the number completes that line: for 11 the buffer
    // holds "11" and then the 8 bytes of stackLine. Up to 20 digits and those 8 bytes fit its 32.
    const std::size_t digits = CrashLog::formatDecimal(prepared.number, sig);
    static constexpr char stackLine[] = "\nStack:\n";
    std::memcpy(prepared.number + digits, stackLine, sizeof stackLine - 1);
    writeAll(fd, prepared.number, digits + sizeof stackLine - 1);
    // backtrace_symbols_fd writes straight to the descriptor; backtrace_symbols, which
    // currentStack uses, allocates its result and so has no place here.
    const int count = ::backtrace(prepared.frames, maxFrames);
    ::backtrace_symbols_fd(prepared.frames, count, fd);
    ::close(fd);
}

void onFatalSignal(int sig) {
    int expected = 0;
    // The flag is never set back, so the process writes at most one signal report. The loser waits
    // 100 times 50 ms, about 5 seconds. Both then restore the default action and raise the signal
    // again; it stays blocked while its handler runs, so it takes effect on return and ends the
    // process with the original signal.
    if (reporting.compare_exchange_strong(expected, 1)) {
        writeSignalReport(sig);
    } else {
        // Another thread is writing its report and then ends the process;
        // should it never get there, end this one after a few seconds.
        for (int i = 0; i < 100; ++i) {
            timespec pause{0, 50'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

[[noreturn]] void onTerminate() {
    // terminate can also run with no exception in flight, for example when a joinable std::thread
    // is destroyed; then the signal report is the sole record. This report comes first because
    // abort does not return.
    if (std::current_exception()) {
        const CrashLog::ExceptionInfo info = CrashLog::currentException();
        CrashLog::write(QStringLiteral("exception"),
                        CrashLog::exceptionText(QStringLiteral("Uncaught exception: "), info.name, info.reason,
                                                CrashLog::currentStack()));
    }
    // The SIGABRT that follows leaves a signal report as well.
    std::abort();
}

void prepare(const QString& folder, const QDateTime& launched) {
    const QByteArray path = QFile::encodeName(folder);
    // A folder too long for the path buffer gets no report at all rather
    // than one in a folder cut short.
    if (!path.isEmpty() && static_cast<std::size_t>(path.size()) <= CrashLog::maxFolderBytes) {
        std::memcpy(prepared.folder, path.constData(), static_cast<std::size_t>(path.size()));
        prepared.folder[path.size()] = '\0';
        prepared.folderReady = true;
    }
    // Built now because making strings allocates. The header ends in a line break, so "Fatal
    // signal " starts the second line of the report. A prefix that does not fit leaves
    // prefixLength at 0, which turns signal reports off.
    const QByteArray prefix =
        (CrashLog::header(QStringLiteral("launched ") + CrashLog::isoTime(launched)) + QStringLiteral("Fatal signal "))
            .toUtf8();
    if (static_cast<std::size_t>(prefix.size()) < sizeof prepared.prefix) {
        std::memcpy(prepared.prefix, prefix.constData(), static_cast<std::size_t>(prefix.size()));
        prepared.prefixLength = static_cast<std::size_t>(prefix.size());
    }
}

} // namespace

namespace CrashLog {

BuildInfo buildInfo() {
    return {QStringLiteral(KESTOVA_VERSION), QStringLiteral(KESTOVA_BUILD)};
}

QString folder() {
    return AppPaths::supportFolder() + QStringLiteral("/crashes");
}

void install() {
    static std::atomic<bool> installed{false};
    // exchange gives the earlier value, so a second call, even from another thread, returns here
    // and leaves the prepared buffers alone while a handler may be reading them.
    if (installed.exchange(true)) {
        return;
    }
    const QString crashFolder = folder();
    QDir().mkpath(crashFolder);
    prepare(crashFolder, QDateTime::currentDateTimeUtc());

    // The first backtrace loads the unwinder, which must not happen inside
    // a signal handler.
    void* scratch[4];
    ::backtrace(scratch, 4);

    std::set_terminate(onTerminate);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK makes the handler use the stack given to sigaltstack above; without the flag it
    // would run on the very stack that may have overflowed.
    action.sa_flags = SA_ONSTACK;
    for (const int sig : fatalSignals) {
        ::sigaction(sig, &action, nullptr);
    }
}

void write(const QString& kind, const QString& text) {
    writeIn(folder(), kind, text, QDateTime::currentDateTimeUtc());
}

QString writeIn(const QString& folder, const QString& kind, const QString& text, const QDateTime& now) {
    const QString when = stamp(now);
    const QByteArray content = (header(when) + QLatin1Char('\n') + text + QLatin1Char('\n')).toUtf8();
    // Hidden, so a half-written report is never the newest one.
    QTemporaryFile temporary(folder + QStringLiteral("/.report-XXXXXX"));
    if (!temporary.open()) {
        return {};
    }
    // The data has to be on disk before the report gets its final name. A short write, as on a
    // full disk, gives up here, and the destructor removes the temporary file.
    if (temporary.write(content) != content.size() || !temporary.flush() || ::fsync(temporary.handle()) != 0) {
        return {};
    }
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::ReadOther);
    const QByteArray source = QFile::encodeName(temporary.fileName());
    for (int counter = 1; counter < 1000; ++counter) {
        QString name = when + QLatin1Char('-') + kind;
        if (counter > 1) {
            name += QLatin1Char('-') + QString::number(counter);
        }
        const QString target = folder + QLatin1Char('/') + name + QStringLiteral(".txt");
        // A new link puts the whole file in place at once and, unlike a
        // rename, never replaces an earlier report.
        if (::link(source.constData(), QFile::encodeName(target).constData()) == 0) {
            return target;
        }
        // A taken name moves on to the next counter. Another error, such as a file system without
        // hard links, would only repeat itself, so the loop stops.
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

ExceptionInfo currentException() {
    ExceptionInfo info;
    // The ABI call gives a type even for exceptions not derived from std::exception, such as a
    // thrown int. __cxa_demangle returns malloc memory, hence std::free; if it fails, the mangled
    // name is reported.
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        const std::unique_ptr<char, void (*)(void*)> readable(
            abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
        info.name = QString::fromUtf8(status == 0 && readable ? readable.get() : type->name());
    } else {
        info.name = QStringLiteral("unknown");
    }
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return info;
    }
    try {
        // Rethrowing makes the object behind the pointer reachable: a std::exception gives its
        // what() text, while a thrown int lands in the catch-all and leaves reason unset, which
        // exceptionText prints as "none".
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        const char* what = error.what();
        if (what != nullptr && *what != '\0') {
            info.reason = QString::fromUtf8(what);
        }
    } catch (...) {
        // No reason to give.
    }
    return info;
}

QString exceptionText(const QString& lead, const QString& name, const std::optional<QString>& reason,
                      const QStringList& stack) {
    return lead + name + QStringLiteral("\nReason: ") + reason.value_or(QStringLiteral("none")) +
           QStringLiteral("\nStack:\n") + stack.join(QLatin1Char('\n'));
}

QStringList currentStack() {
    void* frames[maxFrames];
    const int count = ::backtrace(frames, maxFrames);
    // backtrace_symbols returns one malloc block holding both pointers and strings, so the outer
    // pointer is freed and the single lines must not be.
    const std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
    QStringList lines;
    if (!symbols) {
        return lines;
    }
    for (int i = 0; i < count; ++i) {
        lines.append(QString::fromLocal8Bit(symbols.get()[i]));
    }
    return lines;
}

QString isoTime(const QDateTime& time) {
    return time.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString stamp(const QDateTime& time) {
    return isoTime(time).replace(QLatin1Char(':'), QLatin1Char('-'));
}

QString header(const QString& tail) {
    return header(tail, buildInfo(), systemVersion(), hardwareModel());
}

QString header(const QString& tail, const BuildInfo& info, const QString& system, const QString& model) {
    const QString unknown = QStringLiteral("?");
    return QStringLiteral("Kestova ") + info.version.value_or(unknown) + QStringLiteral(" (build ") +
           info.build.value_or(unknown) + QStringLiteral(") on Linux ") + system + QStringLiteral(", ") + model +
           QStringLiteral(", ") + tail + QLatin1Char('\n');
}

QString systemVersion() {
    return QSysInfo::kernelVersion() + QStringLiteral(" (") + QSysInfo::prettyProductName() + QLatin1Char(')');
}

QString hardwareModel() {
    return hardwareModelFrom(QStringLiteral("/sys/class/dmi/id/product_name"));
}

QString hardwareModelFrom(const QString& productNameFile) {
    // An unreadable file counts as empty and ends in the fallback text. Bytes from the first NUL
    // on are dropped before decoding, and trimming removes the line break.
    QByteArray bytes = RegularFile::open(productNameFile).readHead(256).value_or(QByteArray());
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0) {
        bytes.truncate(end);
    }
    const QString model = QString::fromUtf8(bytes).trimmed();
    return model.isEmpty() ? QStringLiteral("unknown computer") : model;
}

void copySystemReports(const QString& reportsFolder, const QString& crashFolder, const QString& executableName,
                       const QString& bundleID) {
    const QDir reports(reportsFolder);
    if (!reports.exists()) {
        return;
    }
    const QString prefix = (executableName.isEmpty() ? QStringLiteral("Kestova") : executableName) + QLatin1Char('-');
    const QStringList names =
        reports.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(prefix) || !name.endsWith(QStringLiteral(".ips"))) {
            continue;
        }
        const QString destination = crashFolder + QLatin1Char('/') + name;
        // exists follows links and is false for a dangling one, so the link test is needed to
        // treat that name as taken too.
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
            continue;
        }
        const QString source = reports.filePath(name);
        if (isOwnReport(source, bundleID)) {
            // Copied from the descriptor that is checked to be a regular file.
            RegularFile in = RegularFile::open(source);
            QFile out(destination);
            // The copy starts once NewOnly has created the file, so remove deletes a partial copy
            // and not a file that was there before. Removing it also lets a later call try again,
            // as existing names are skipped above.
            if (in.isOpen() && out.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                (!in.copyTo(out) || !out.flush())) {
                out.remove();
            }
        }
    }
}

bool isOwnReport(const QString& path, const QString& bundleID) {
    if (bundleID.isEmpty()) {
        return false;
    }
    // The reports folder may hold anything under a report's name.
    const std::optional<QByteArray> read = RegularFile::open(path).readHead(8192);
    if (!read) {
        return false;
    }
    const QByteArray& head = *read;
    const qsizetype lineEnd = head.indexOf('\n');
    const QByteArray firstLine = lineEnd >= 0 ? head.left(lineEnd) : head;
    QJsonParseError error{};
    // A first line longer than the 8192 bytes read arrives cut, does not parse as an object and
    // counts as foreign.
    const QJsonDocument document = QJsonDocument::fromJson(firstLine, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    const QJsonValue id = document.object().value(QStringLiteral("bundleID"));
    return id.isString() && id.toString() == bundleID;
}

std::size_t formatDecimal(char* out, long long value) noexcept {
    if (value <= 0) {
        out[0] = '0';
        return 1;
    }
    char reversed[20];
    std::size_t count = 0;
    auto rest = static_cast<unsigned long long>(value);
    // Remainders come lowest digit first: 205 fills reversed with 5, 0, 2, and the copy below
    // turns them round. The largest long long has 19 digits, so 20 places suffice. No NUL is
    // added; callers go by the count.
    while (rest > 0 && count < sizeof reversed) {
        reversed[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = reversed[count - 1 - i];
    }
    return count;
}

bool signalReportPath(char* out, std::size_t capacity, const char* folder, int signal, long long seconds,
                      int counter) noexcept {
    const std::size_t folderLength = std::strlen(folder);
    // folder, "/signal-", three numbers of up to 20 digits, two "-", ".txt", NUL
    constexpr std::size_t fixedRoom = 8 + 20 + 1 + 20 + 1 + 20 + 4 + 1;
    // Room for the longest possible numbers is checked before the first byte is written, so put
    // needs no checks. fixedRoom is 75, and with the longest folder 1020 + 75 = 1095 fits the 1100
    // of pathBufferBytes.
    if (folderLength > maxFolderBytes || capacity < folderLength + fixedRoom) {
        return false;
    }
    std::size_t at = 0;
    auto put = [&](const char* text, std::size_t length) {
        std::memcpy(out + at, text, length);
        at += length;
    };
    put(folder, folderLength);
    put("/signal-", 8);
    at += formatDecimal(out + at, signal);
    put("-", 1);
    at += formatDecimal(out + at, seconds);
    if (counter > 1) {
        put("-", 1);
        at += formatDecimal(out + at, counter);
    }
    put(".txt", 4);
    out[at] = '\0';
    return true;
}

} // namespace CrashLog
