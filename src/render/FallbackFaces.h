#pragma once

#include "render/PreviewFont.h"

#include <QString>

#include <optional>

// Faces that fontconfig picks from the installed fonts: the face that draws a
// character the sample's own face lacks, and the face that stands for a
// family name. Answers are kept while fontconfig's configuration stays the
// same. The faces drawn with lately stay open up to 8 MiB. Safe from any
// thread.
namespace FallbackFaces {

// The installed face that fontconfig sorts first among those that have the
// character, at a pixel size; nothing when no installed face has it.
std::optional<PreviewFont> forCharacter(char32_t character, double size);

// The installed face that fontconfig matches for a family name, at a pixel
// size; nothing when fontconfig offers none.
std::optional<PreviewFont> forFamily(const QString& family, double size);

// Lets go of the faces kept open (the drawing rests); the answers stay.
void release();

// What the faces kept open cost, in bytes, within keptByteLimit; and what
// the answers kept cost, within answerByteLimit.
constexpr std::int64_t keptByteLimit = 8LL * 1024 * 1024;
constexpr std::int64_t answerByteLimit = 256LL * 1024;
std::int64_t keptBytes();
std::int64_t answerBytes();

} // namespace FallbackFaces
