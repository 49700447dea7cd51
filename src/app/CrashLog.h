#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

// Records why the program ended abnormally, as plain text files in the crash
// folder that the user opens from the Help menu and attaches to a problem
// report. Installed once, before any window exists: an uncaught C++
// exception writes an exception report, and the fatal signals ABRT, ILL,
// TRAP, SEGV, BUS and FPE write a signal report with the faulting thread's
// stack. Sends nothing anywhere.
namespace CrashLog {

// The version and build of this program as reports show them; none where the
// build does not say.
struct BuildInfo {
    std::optional<QString> version;
    std::optional<QString> build;
};

// This build's own version and build number.
BuildInfo buildInfo();

// The support folder plus "crashes"; computing it creates nothing.
QString folder();

// Creates the crash folder, prepares everything the signal handler needs and
// sets the handlers. Call once, before any window. Never fails: without a
// usable folder the handlers still end the program as before, only without
// a report.
void install();

// Writes an exception report (kind "exception") into the crash folder: the
// header line with the time stamp as its tail, an empty line, the text.
// Every failure is ignored.
void write(const QString& kind, const QString& text);

// The same into a given folder at a given time. The file is written whole
// under a temporary name and then put in place without replacing anything:
// a second report in the same second gets "-2" (then "-3", ...) before
// ".txt". Gives the report's path, or the empty text when nothing was
// written.
QString writeIn(const QString& folder, const QString& kind, const QString& text, const QDateTime& now);

// The report text of an exception: lead + name + "\nReason: " + reason (or
// "none") + "\nStack:\n" + the frames joined by line breaks.
QString exceptionText(const QString& lead, const QString& name, const std::optional<QString>& reason,
                      const QStringList& stack);

// The type and message of the exception being handled, for use inside a
// catch block or the terminate handler: the readable type name, and the
// what() text when the exception has a non-empty one.
struct ExceptionInfo {
    QString name;
    std::optional<QString> reason;
};
ExceptionInfo currentException();

// The current thread's stack, one line per frame in backtrace_symbols form.
QStringList currentStack();

// The time as an internet date-time in UTC, e.g. "2026-12-17T04:17:08Z".
QString isoTime(const QDateTime& time);
// The same with every ":" replaced by "-": the stamp of report names.
QString stamp(const QDateTime& time);

// The header line of every report, ending in a line break:
// "Kestova <version> (build <build>) on Linux <system>, <model>, <tail>".
QString header(const QString& tail);
QString header(const QString& tail, const BuildInfo& info, const QString& systemVersion,
               const QString& model);

// The operating system's name and version, with the kernel's release.
QString systemVersion();

// The computer's model: the firmware's product name when it can be read,
// else "unknown computer".
QString hardwareModel();
// The same from a given product-name file.
QString hardwareModelFrom(const QString& productNameFile);

// Copies the system's crash reports of this program from reportsFolder into
// crashFolder: every "<executable>-….ips" file not already there whose first
// line is a JSON object naming bundleID. Nothing is ever deleted; every
// failure is ignored. This system keeps no such reports of its own, so the
// program never calls it with a folder of the system's.
void copySystemReports(const QString& reportsFolder, const QString& crashFolder, const QString& executableName,
                       const QString& bundleID);

// True when the file's first line (within its first 8192 bytes) is a JSON
// object whose "bundleID" is text equal to bundleID; never for an empty id.
bool isOwnReport(const QString& path, const QString& bundleID);

// --- The parts of the signal handler, usable where nothing may allocate ---

// The longest crash-folder path the handler's path buffer takes; a longer
// folder gets no signal report.
inline constexpr std::size_t maxFolderBytes = 1020;
inline constexpr std::size_t pathBufferBytes = 1100;

// Writes value in decimal, most significant digit first, no sign or padding,
// a negative value as 0; at most 20 digits. Gives the count of bytes written;
// out needs room for 20.
std::size_t formatDecimal(char* out, long long value) noexcept;

// Builds folder + "/signal-" + signal + "-" + seconds (+ "-" + counter when
// counter > 1) + ".txt" with a closing NUL into out. False, leaving nothing
// usable, when the folder is longer than maxFolderBytes or the result does
// not fit in capacity.
bool signalReportPath(char* out, std::size_t capacity, const char* folder, int signal, long long seconds,
                      int counter) noexcept;

} // namespace CrashLog
