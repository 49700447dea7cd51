#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The e-mail with which a user reports a problem: a mailto link to the
// support address with a fixed subject and a Markdown body that asks what
// happened and lists the version, the system, the computer and the newest
// crash report. The program sends nothing itself and attaches nothing.
namespace ProblemReport {

// The support mailbox, a setting of the build.
QString supportAddress();
inline constexpr const char* subject = "Kestova problem report";

// The file name of the newest item in the crash folder: the first one listed
// (by name) unless a later one has a strictly later modification time; an
// unreadable time counts as the distant past. Hidden files are skipped. None
// when the folder is missing or empty.
std::optional<QString> newestCrashReport();
std::optional<QString> newestCrashReportIn(const QString& folder);

// The four lines of details, without a final line break.
QString details(const std::optional<QString>& latestCrash);

// The whole body: the questions, the details and the closing note.
QString body(const std::optional<QString>& latestCrash);

// The mailto link with the subject and the body, every character outside
// letters, digits and "-._~" percent-encoded, so line breaks, "#", "&" and
// "+" arrive as typed; an invalid URL when none can be formed.
QUrl mailURL(const std::optional<QString>& latestCrash);

} // namespace ProblemReport
