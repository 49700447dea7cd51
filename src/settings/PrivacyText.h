#pragma once

#include <QString>
#include <QStringList>

// The privacy policy as the program shows it: the lines of the PRIVACY.md
// that ships in the data folder, each a heading or a paragraph with inline
// Markdown.
namespace PrivacyText {

inline const QString fileName = QStringLiteral("PRIVACY.md");

// PRIVACY.md in the program's data folder.
QString resourcePath();

// The non-empty lines of the file split at every line feed, in order. A
// carriage return stays at the end of its line, so the blank lines of a file
// with CRLF line ends stay too. A missing file, or one that is not UTF-8,
// gives the fallback heading and sentence.
QStringList loadLines(const QString& path = resourcePath());
QStringList fallbackLines();

enum class Kind { title, section, subsection, paragraph };

struct Line {
    Kind kind = Kind::paragraph;
    // A heading's text as typed; a paragraph's line as rich text.
    QString text;
};

// A line by the first rule that matches: "### ", "## ", "# ", else a paragraph.
Line classify(const QString& line);

// A paragraph's inline Markdown (emphasis, strong emphasis, code spans,
// links and autolinks, backslash escapes) as rich text; everything else,
// markup included, is escaped and shows as typed.
QString inlineHtml(const QString& line);

} // namespace PrivacyText
