#pragma once

#include "fonts/Sfnt.h"

#include <QString>

#include <vector>

// The licence and copyright texts of one face, read from its name table in
// the user's language, then in English.
namespace FaceNames {

struct LicenseAndCopyright {
    QString license;
    QString copyright;

    bool operator==(const LicenseAndCopyright&) const = default;
};

// The text of a name ID in a Windows-platform record of the language (an ISO
// 639 code such as "de"); empty when there is none.
QString localized(const std::vector<Sfnt::NameRecord>& records, int nameID, const QString& language);

// Opens the face at 12 points; two empty texts when it cannot be opened.
// Blocking file work: call it off the main thread.
LicenseAndCopyright licenseAndCopyright(const QString& path, int faceIndex);

} // namespace FaceNames
