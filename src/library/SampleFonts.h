#pragma once

#include "paths/AppPaths.h"
#include "platform/Failure.h"

#include <QString>

#include <optional>

// The small set of open-licensed fonts that ships with the program, so that a
// first-time user without a fonts folder can try it. The set is copied into a
// folder of its own in the application support folder, which then becomes the
// library folder like any other.
namespace SampleFonts {

inline const QString resourceFolderName = QStringLiteral("Samples");
inline const QString folderName = QStringLiteral("Sample Fonts");
inline const QString buttonTitle = QStringLiteral("Try with Sample Fonts");

// The sample fonts among the given resources, or nothing when they are missing.
std::optional<QString> folder(const QString& resourceFolder = AppPaths::applicationResourceFolder());

bool shouldOffer(bool noLibraryFolder, const std::optional<QString>& sampleFolder);

// Copies the samples into `parent`/"Sample Fonts", keeping their layout, and
// returns that folder. Files already there are never replaced, so a second
// install only brings back what the user deleted. `parent` defaults to the
// application support folder. Throws a Failure when a folder cannot be made
// or a file cannot be copied; what was copied stays.
QString install(const QString& source, const QString& parent = {});

} // namespace SampleFonts
