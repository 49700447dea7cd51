#include "render/FallbackFaces.h"

#include "platform/FontFace.h"
#include "platform/FontconfigHandles.h"
#include "render/LruCache.h"

#include <fontconfig/fontconfig.h>

#include <QFile>

#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace FallbackFaces {
namespace {

using Fontconfig::Pattern;

// A face that fontconfig named: its file and our face index for it.
struct Found {
    QString path;
    int faceIndex = -1;
};

// Our face list's position of the face that fontconfig calls by FreeType's
// index (named instance << 16 | face).
int faceIndexOf(const QString& path, int freetypeIndex) {
    for (const FontFace::Entry& entry : FontFace::faceList(path)) {
        if (entry.freetypeIndex == freetypeIndex) {
            return entry.faceIndex;
        }
    }
    return -1;
}

std::optional<Found> foundIn(FcPattern* font) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
        return std::nullopt;
    }
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    const QString path = QFile::decodeName(reinterpret_cast<const char*>(file));
    const int faceIndex = faceIndexOf(path, index);
    if (faceIndex < 0) {
        return std::nullopt;
    }
    return Found{path, faceIndex};
}

// fontconfig's configuration is shared; one query at a time.
std::mutex& queryLock() {
    static std::mutex lock;
    return lock;
}

std::optional<Found> sortForCharacter(char32_t character) {
    const std::lock_guard guard(queryLock());
    Pattern pattern(FcPatternCreate());
    Fontconfig::CharSet wanted(FcCharSetCreate());
    FcCharSetAddChar(wanted.get(), character);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Fontconfig::FontSet sorted(
        FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
    if (!sorted) {
        return std::nullopt;
    }
    for (int i = 0; i < sorted->nfont; ++i) {
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
            !FcCharSetHasChar(has, character)) {
            continue;
        }
        if (std::optional<Found> found = foundIn(sorted->fonts[i])) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<Found> matchFamily(const QString& family) {
    const std::lock_guard guard(queryLock());
    Pattern pattern(FcPatternCreate());
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match) {
        return std::nullopt;
    }
    return foundIn(match.get());
}

// The fallback faces drawn with lately, kept open up to a bound in bytes: a
// few faces serve every sample that lacks a character, and opening them for
// each would cost more than the drawing.
// What a face costs before HarfBuzz read its tables.
constexpr std::int64_t faceBytes = 64 * 1024;

LruCache<std::uint64_t, std::shared_ptr<const SampleFace>>& kept() {
    static LruCache<std::uint64_t, std::shared_ptr<const SampleFace>> faces(std::numeric_limits<std::size_t>::max(),
                                                                            keptByteLimit);
    return faces;
}

void keep(const PreviewFont& font) {
    // Put again at each use: a face costs more as it reads more tables.
    kept().put(font.face->serial(), font.face, faceBytes + font.face->heldBytes());
}

// Answers and the configuration they were given under. The configuration is
// held, so its address cannot come back for another one while they are kept.
// Text of every script asks about many characters: the answers used longest
// ago go past their bound.
template <typename Key>
struct Answers {
    std::mutex lock;
    // Half the bound for the characters, half for the family names.
    LruCache<Key, std::optional<Found>> found{std::numeric_limits<std::size_t>::max(), answerByteLimit / 2};
    Fontconfig::Config under;
};

std::int64_t answerCost(const QString& key, const std::optional<Found>& found) {
    return 64 + 2 * (key.size() + (found ? found->path.size() : 0));
}

std::int64_t answerCost(char32_t, const std::optional<Found>& found) {
    return 64 + (found ? 2 * found->path.size() : 0);
}

template <typename Key>
std::optional<PreviewFont> remembered(Answers<Key>& answers, const Key& key, double size,
                                      const std::function<std::optional<Found>()>& ask) {
    std::optional<Found> found;
    {
        const std::lock_guard guard(answers.lock);
        // A new configuration (fonts turned on or off, other font folders)
        // may pick other faces: what the old one said no longer holds.
        // Fetched and referenced in one step, so another thread cannot free
        // it in between.
        Fontconfig::Config current(FcConfigReference(nullptr));
        if (answers.under != current) {
            answers.found.clear();
            answers.under = std::move(current);
        }
        if (std::optional<std::optional<Found>> known = answers.found.get(key)) {
            found = std::move(*known);
        } else {
            found = ask();
            answers.found.put(key, found, answerCost(key, found));
        }
    }
    if (!found) {
        return std::nullopt;
    }
    std::optional<PreviewFont> font = PreviewFonts::font(found->path, found->faceIndex, size);
    if (font) {
        keep(*font);
    }
    return font;
}

Answers<char32_t>& characterAnswers() {
    static Answers<char32_t> answers;
    return answers;
}

Answers<QString>& familyAnswers() {
    static Answers<QString> answers;
    return answers;
}

} // namespace

std::optional<PreviewFont> forCharacter(char32_t character, double size) {
    return remembered<char32_t>(characterAnswers(), character, size, [&] { return sortForCharacter(character); });
}

std::optional<PreviewFont> forFamily(const QString& family, double size) {
    return remembered<QString>(familyAnswers(), family, size, [&] { return matchFamily(family); });
}

void release() { kept().clear(); }

std::int64_t keptBytes() { return kept().totalCost(); }

std::int64_t answerBytes() { return characterAnswers().found.totalCost() + familyAnswers().found.totalCost(); }

} // namespace FallbackFaces
