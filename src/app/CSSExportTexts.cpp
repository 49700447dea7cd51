/*
 * Turns export data into the decisions and sentences of the CSS export window. Faces are first
 * narrowed to one family, and that family's licence and tooltip are then worked out from them,
 * while the warning and the left-out lines start from a finished export result. The functions hold
 * no state, so the same input gives the same answer.
 */
#include "app/CSSExportTexts.h"

#include <QSet>

namespace CSSExportTexts {

CSSExport::PathStyle pathStyle(bool relative, const QString& folder) {
    return relative ? CSSExport::PathStyle::relative(folder) : CSSExport::PathStyle::fileURL();
}

std::vector<WebFontFace> facesOf(const std::vector<WebFontFace>& faces, const QString& family) {
    std::vector<WebFontFace> out;
    for (const WebFontFace& face : faces) {
        if (face.family == family) {
            out.push_back(face);
        }
    }
    return out;
}

WebLicense familyLicense(const std::vector<WebFontFace>& familyFaces) {
    // One restricted face decides for the whole family, wherever it stands in the list, and its
    // own licence text is what the row can show.
    for (const WebFontFace& face : familyFaces) {
        if (face.license.kind == WebLicense::Kind::restricted) {
            return face.license;
        }
    }
    const bool allOpen = std::all_of(familyFaces.begin(), familyFaces.end(), [](const WebFontFace& face) {
        return face.license.kind == WebLicense::Kind::open;
    });
    // all_of is true for an empty list, so the emptiness test must stay: without it front() would
    // be called on no faces. Two open faces and one unknown give unknown.
    if (!familyFaces.empty() && allOpen) {
        return familyFaces.front().license;
    }
    return WebLicense::unknown();
}

QString familyTooltip(const std::vector<WebFontFace>& familyFaces) {
    // A face without a format still counts as a style but not as loadable.
    const auto loadable = std::count_if(familyFaces.begin(), familyFaces.end(),
                                        [](const WebFontFace& face) { return face.format.has_value(); });
    return QString::number(familyFaces.size()) + QStringLiteral(" styles, ") + QString::number(loadable) +
           QStringLiteral(" in a format browsers load");
}

int uncheckedFamilies(const CSSExport::Result& result) {
    // Faces are gathered by family name, so four unknown faces of one family count as 1.
    QSet<QString> families;
    for (const WebFontFace& face : result.faces) {
        if (face.license.kind == WebLicense::Kind::unknown) {
            families.insert(face.family);
        }
    }
    return int(families.size());
}

QString warning(int families) {
    if (families <= 0) {
        return {};
    }
    return QStringLiteral("Check the license of ") +
           (families == 1 ? QStringLiteral("1 family") : QString::number(families) + QStringLiteral(" families")) +
           QStringLiteral(" before you publish.");
}

QString leftOutHeading(std::size_t count) {
    return QStringLiteral("Left out (") + QString::number(count) + QLatin1Char(')');
}

QString skipLine(const CSSExport::Skip& skip) {
    return skip.family + QStringLiteral(", ") + skip.file + QStringLiteral(": ") + skip.reason;
}

QString primaryLabel(bool relative) {
    return relative ? QStringLiteral("Export to Folder\u2026") : QStringLiteral("Save CSS\u2026");
}

QString exportPanelMessage(const QString& folder) {
    return QStringLiteral("Choose the web project folder. Kestova writes fonts.css there and copies the fonts into its ") +
           (folder.isEmpty() ? QStringLiteral("folder") : folder + QStringLiteral(" folder")) + QLatin1Char('.');
}

QString exportedMessage(const std::vector<WebFontFace>& written, const QString& folderName) {
    // Several faces can come from one file, so distinct paths are counted: three faces in two
    // files are reported as "2 font files".
    QSet<QString> paths;
    for (const WebFontFace& face : written) {
        paths.insert(face.path);
    }
    const qsizetype files = paths.size();
    return QStringLiteral("Exported fonts.css and ") +
           (files == 1 ? QStringLiteral("1 font file") : QString::number(files) + QStringLiteral(" font files")) +
           QStringLiteral(" to ") + folderName + QLatin1Char('.');
}

QString savedMessage(const QString& fileName) {
    return QStringLiteral("Saved ") + fileName + QLatin1Char('.');
}

QString saveFailedMessage(const QString& reason) {
    return QStringLiteral("Could not save the CSS: ") + reason;
}

} // namespace CSSExportTexts
