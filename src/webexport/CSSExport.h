#pragma once

#include "platform/Failure.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// Whether a font's own licence allows use on the web.
struct WebLicense {
    enum class Kind { open, restricted, unknown };

    Kind kind = Kind::unknown;
    // open: the licence's display name; restricted: the reason; unknown: empty.
    QString text;

    static WebLicense open(QString name) { return {Kind::open, std::move(name)}; }
    static WebLicense restricted(QString reason) { return {Kind::restricted, std::move(reason)}; }
    static WebLicense unknown() { return {Kind::unknown, {}}; }

    bool operator==(const WebLicense&) const = default;

    // The line the export window shows beside a face.
    QString summary() const;
};

// One face as the web export writes it.
struct WebFontFace {
    QString family;
    QString path;
    int faceIndex = 0;
    QString postScriptName;
    QString style;
    // The CSS font-weight: "400", or "100 900" for a weight axis.
    QString weight;
    bool isItalic = false;
    // "woff2", "woff", "opentype" or "truetype"; none when browsers cannot
    // load the file.
    std::optional<QString> format;
    WebLicense license;
    // The CSS font-stretch: a keyword from the OS/2 width class ("normal",
    // "condensed", ...), or "75% 100%" for a width axis.
    QString stretch = QStringLiteral("normal");

    bool operator==(const WebFontFace&) const = default;
};

// The web font export: faces and their licence check, the @font-face style
// sheet, and the export folder. Keeps no state; only face() and exportTo()
// touch files.
namespace CSSExport {

// --- Faces and licences ---

// The record of one face of a library family; the weight trait is the
// font engine's (-1 to 1). Never fails: what cannot be read makes it poorer.
WebFontFace face(const QString& family, const QString& path, int faceIndex, const QString& postScriptName,
                 const QString& style, double weightTrait, bool isItalic);

// The big-endian 16-bit number at the offset; 0 when it is not all inside.
std::uint16_t readUInt16(qsizetype offset, const QByteArray& bytes);
// The CSS weight of a face without a weight axis: from the OS/2 weight
// class, else from the weight trait's nearest anchor (ties to the lighter).
int cssWeight(int weightClass, double weightTrait);
// The CSS font-stretch keyword of an OS/2 width class; "normal" for a class
// outside 1 to 9.
QString cssStretch(int widthClass);
std::optional<QString> format(const QString& path);
// Why browsers cannot load a file without a format.
QString browserRefusal(const QString& path);
// The first four licence files beside the font, read up to 4096 bytes each.
QStringList licenseFiles(const QString& path);
WebLicense classifyLicense(std::uint16_t fsType, const QStringList& texts);

// --- Style sheet and export ---

struct PathStyle {
    enum class Kind { relative, fileURL };
    Kind kind = Kind::relative;
    // For relative: the web project's folder for the font files, as typed.
    QString folder;

    static PathStyle relative(QString folder) { return {Kind::relative, std::move(folder)}; }
    static PathStyle fileURL() { return {Kind::fileURL, {}}; }

    bool operator==(const PathStyle&) const = default;
};

// A face the style sheet leaves out.
struct Skip {
    QString family;
    QString file;
    QString reason;

    bool operator==(const Skip&) const = default;
};

struct Result {
    QString css;
    // The faces written, in the given order, repeats included.
    std::vector<WebFontFace> faces;
    std::vector<Skip> skipped;

    bool operator==(const Result&) const = default;
};

// Files in the export folder that already exist with other contents.
class ExportConflict final : public Failure {
public:
    explicit ExportConflict(QStringList names);
    const QStringList& names() const { return names_; }

private:
    QStringList names_;
};

inline const QString defaultStyleSheetName = QStringLiteral("fonts.css");

Result css(const std::vector<WebFontFace>& faces, const PathStyle& style, bool includeRestricted);

// Writes the font copies into destination/<folder> and the style sheet
// beside it, after checking everything: a clash throws ExportConflict
// before anything is created. A link at any name it would write, or on the
// way to the fonts folder, is a clash too: nothing is written through a
// link, so nothing lands outside the destination. A folder text that climbs
// out with ".." throws Failure, as does a folder, copy or write that fails.
void exportTo(const QString& css, const std::vector<WebFontFace>& faces, const QString& destination,
              const QString& folder, const QString& styleSheetName = defaultStyleSheetName);

// Each path's export name: its file name, made unique ignoring letter case
// and normalisation with "-2", "-3", ... in the order given.
QHash<QString, QString> fileNames(const QStringList& paths);
int formatRank(const std::optional<QString>& format);
// Safe inside a double-quoted CSS string: backslash and double quote are
// escaped, and every control character (which could end the string or the
// line) becomes a hexadecimal escape followed by a space ("\D " for a
// carriage return).
QString cssEscaped(const QString& text);
// A relative address as a URL path: "%", "#", "?" and the control
// characters (C0 and DEL) are percent-encoded so that browsers read them as
// part of the file name (their URL parser drops tabs and line breaks);
// everything else, spaces included, stays as written.
QString urlPathEscaped(const QString& text);

} // namespace CSSExport
