/*
 * Turns tag sources and states into stored words and back, and folds one family's rows into a
 * class, a tag set and a review flag. The parsers try each value against toString, so each word is
 * spelled in one place. resolve works in passes: split the rows by state, choose the class, gather
 * the tags, then decide on review. The passes share pointers into the caller's rows, and nothing
 * is kept from one call to the next.
 */
#include "records/TagModel.h"

#include "records/Vocabulary.h"

#include <QSet>

QString toString(TagSource source) {
    switch (source) {
    case TagSource::qem: return QStringLiteral("qem");
    case TagSource::name: return QStringLiteral("name");
    case TagSource::vision: return QStringLiteral("vision");
    case TagSource::model: return QStringLiteral("model");
    case TagSource::shape: return QStringLiteral("shape");
    case TagSource::metadata: return QStringLiteral("metadata");
    case TagSource::facts: return QStringLiteral("facts");
    }
    // Reached only by a value outside the enumerators. With no default label above, a compiler can
    // warn when a new source lacks a word.
    return {};
}

const std::array<TagSource, 7>& allTagSources() {
    // tagSourceFromString searches this list, so a source left out here could be written as a word
    // but not read back.
    static const std::array<TagSource, 7> sources{TagSource::qem,   TagSource::name,     TagSource::vision,
                                                  TagSource::model, TagSource::shape,    TagSource::metadata,
                                                  TagSource::facts};
    return sources;
}

std::optional<TagSource> tagSourceFromString(const QString& text) {
    for (TagSource source : allTagSources()) {
        if (toString(source) == text) {
            return source;
        }
    }
    return std::nullopt;
}

QString toString(TagState state) {
    switch (state) {
    case TagState::automatic: return QStringLiteral("auto");
    case TagState::added: return QStringLiteral("added");
    case TagState::removed: return QStringLiteral("removed");
    }
    return {};
}

std::optional<TagState> tagStateFromString(const QString& text) {
    for (TagState state : {TagState::automatic, TagState::added, TagState::removed}) {
        if (toString(state) == text) {
            return state;
        }
    }
    return std::nullopt;
}

namespace TagResolver {

namespace {
bool isHandDrawn(const QString& tag) {
    return tag == QLatin1String("Script") || tag == QLatin1String("Handwritten");
}

// Serif or sans reading of a class tag for the review test.
enum class Reading { serif, sans, other };
Reading reading(const QString& tag) {
    if (tag == QLatin1String("Serif")) {
        return Reading::serif;
    }
    if (tag == QLatin1String("Sans Serif")) {
        return Reading::sans;
    }
    // Hand-drawn classes and non-class tags land here, and a reading of other never counts as a
    // disagreement in resolve.
    return Reading::other;
}
} // namespace

ResolvedTags resolve(const std::vector<TagRow>& rows, bool classifyFailed) {
    QSet<QString> removed;
    std::vector<const TagRow*> added;
    // Removals are collected before any automatic row is judged, so a removed row hides automatic
    // rows of the same tag from every source, even ones that come earlier. Added rows are not
    // filtered by it.
    for (const TagRow& row : rows) {
        if (row.state == TagState::removed) {
            removed.insert(row.tag);
        } else if (row.state == TagState::added) {
            added.push_back(&row);
        }
    }
    std::vector<const TagRow*> automatic;
    std::vector<const TagRow*> classRows;
    for (const TagRow& row : rows) {
        if (row.state == TagState::automatic && !removed.contains(row.tag)) {
            automatic.push_back(&row);
            if (Vocabulary::isClass(row.tag)) {
                classRows.push_back(&row);
            }
        }
    }

    ResolvedTags result;
    // An added class beats every automatic one. The source is reported as qem whatever the row's
    // own source says, and the review step below depends on that.
    for (const TagRow* row : added) {
        if (Vocabulary::isClass(row->tag)) {
            result.familyClass = row->tag;
            result.classSource = TagSource::qem;
            break;
        }
    }
    if (!result.familyClass) {
        // A hand-drawn class from vision outranks the name: with name saying Serif and vision
        // saying Script, the family becomes Script.
        for (const TagRow* row : classRows) {
            if (row->source == TagSource::vision && isHandDrawn(row->tag)) {
                result.familyClass = row->tag;
                result.classSource = TagSource::vision;
                break;
            }
        }
    }
    if (!result.familyClass) {
        using Pick = bool (*)(const TagRow&);
        // Ranked from strongest to weakest. The model appears twice: its Script beats a shape
        // row's Sans Serif, but its Serif loses to it. Automatic class rows from qem or facts
        // match no entry, so they never set the class.
        static const Pick order[] = {
            [](const TagRow& r) { return r.source == TagSource::name; },
            [](const TagRow& r) { return r.source == TagSource::vision; },
            [](const TagRow& r) { return r.source == TagSource::model && isHandDrawn(r.tag); },
            [](const TagRow& r) { return r.source == TagSource::shape; },
            [](const TagRow& r) { return r.source == TagSource::metadata; },
            [](const TagRow& r) { return r.source == TagSource::model && !isHandDrawn(r.tag); },
        };
        // Rank is the outer loop, so row order only settles ties within one rank.
        for (Pick pick : order) {
            for (const TagRow* row : classRows) {
                if (pick(*row)) {
                    result.familyClass = row->tag;
                    result.classSource = row->source;
                    break;
                }
            }
            if (result.familyClass) {
                break;
            }
        }
    }

    for (const TagRow* row : automatic) {
        // Class tags are held back here and below, so that losing classes stay out and only the
        // chosen one joins the set.
        if (!Vocabulary::isClass(row->tag)) {
            result.tags.insert(row->tag);
        }
    }
    for (const TagRow* row : added) {
        if (!Vocabulary::isClass(row->tag)) {
            result.tags.insert(row->tag);
        }
    }
    if (result.familyClass) {
        result.tags.insert(*result.familyClass);
    }

    // An empty classSource compares unequal to qem, so a family without a class goes on to the
    // other branches.
    if (result.classSource == TagSource::qem) {
        result.needsReview = false;
    } else if (classifyFailed) {
        result.needsReview = true;
    } else {
        const TagRow* vision = nullptr;
        const TagRow* shape = nullptr;
        // Looks at the first vision class row and the first shape row even if another source won.
        // Vision Serif against shape Sans Serif asks for review although the name set the class;
        // vision Script does not. If either row is absent, the flag stays false.
        for (const TagRow* row : automatic) {
            if (!vision && row->source == TagSource::vision && Vocabulary::isClass(row->tag)) {
                vision = row;
            }
            if (!shape && row->source == TagSource::shape) {
                shape = row;
            }
        }
        if (vision && shape) {
            const Reading a = reading(vision->tag);
            const Reading b = reading(shape->tag);
            result.needsReview = a != Reading::other && b != Reading::other && a != b;
        }
    }
    return result;
}

} // namespace TagResolver
