#pragma once

#include "webexport/CSSExport.h"

#include <QString>

#include <vector>

// What the CSS export window says and decides, apart from its widgets.
namespace CSSExportTexts {

// The style sheet box's text when no face can be written.
inline const QString emptyStyleSheet =
    QStringLiteral("/* No font here can be exported. The reasons are listed below. */");

// The addresses the style sheet uses: under the folder of the web project
// when relative, else file URLs.
CSSExport::PathStyle pathStyle(bool relative, const QString& folder);

// A family's faces among those read: the faces whose family is its name.
std::vector<WebFontFace> facesOf(const std::vector<WebFontFace>& faces, const QString& family);
// The licence a family row shows: a restricted face's first, else the first
// face's when every face is open, else unknown (also with no face).
WebLicense familyLicense(const std::vector<WebFontFace>& familyFaces);
// "3 styles, 2 in a format browsers load"
QString familyTooltip(const std::vector<WebFontFace>& familyFaces);

// The families the style sheet writes whose licence is unknown.
int uncheckedFamilies(const CSSExport::Result& result);
// "Check the license of 2 families before you publish."; empty for none.
QString warning(int families);

// "Left out (2)"
QString leftOutHeading(std::size_t count);
// "Family, file.ttc: reason"
QString skipLine(const CSSExport::Skip& skip);

// "Export to Folder…" or "Save CSS…"
QString primaryLabel(bool relative);
// The open panel's message for the folder text as typed.
QString exportPanelMessage(const QString& folder);
// After an export of these faces into the folder of that name.
QString exportedMessage(const std::vector<WebFontFace>& written, const QString& folderName);
QString savedMessage(const QString& fileName);
QString saveFailedMessage(const QString& reason);

} // namespace CSSExportTexts
