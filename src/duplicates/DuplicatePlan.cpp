/*
 * Works out which duplicate files can be removed, records why the others stay, and repeats the
 * check when one is about to go. Planning flattens the groups into one record per path, collects
 * the kept paths and the reasons known beforehand, and hands these to a greedy pass that counts
 * how many library files still hold each face. A file kept or held back in one group is so in all
 * of them. Choosing successors ranks the same scanned records, while the last check reads fonts
 * and drawings again through callbacks.
 */
#include "duplicates/DuplicatePlan.h"

#include "records/Text.h"

#include <algorithm>
#include <optional>

namespace DuplicateFinder {

QHash<QString, File> filesByPath(const std::vector<Group>& groups) {
    QHash<QString, File> files;
    for (const Group& group : groups) {
        for (const File& file : group.files) {
            if (!files.contains(file.path)) {
                files.insert(file.path, file);
            }
        }
    }
    return files;
}

QString keptPath(const Group& group, const Keeps& keeps) {
    const auto choice = keeps.find(group.id);
    // A choice naming a path that is not in the group is ignored. The end test must come first, as
    // the lambda dereferences `choice`.
    const bool chosen = choice != keeps.end()
        && std::any_of(group.files.begin(), group.files.end(),
                       [&](const File& file) { return file.path == *choice; });
    return chosen ? *choice : group.suggestedKeep;
}

QSet<QString> keptPaths(const std::vector<Group>& groups, const Keeps& keeps) {
    QSet<QString> kept;
    for (const Group& group : groups) {
        kept.insert(keptPath(group, keeps));
    }
    return kept;
}

QHash<QString, QStringList> byRealPath(const QHash<QString, File>& files) {
    QHash<QString, QStringList> result;
    for (const File& file : files) {
        result[file.realPath].append(file.path);
    }
    return result;
}

namespace {

// Points into the caller's hash, which must not change meanwhile. The length is counted once, not
// at each comparison of the sort.
struct Candidate {
    const File* file;
    qsizetype length;
};

// Files least worth keeping first.
bool removalLess(const Candidate& a, const Candidate& b) {
    // Goes on to the next property only at a tie: fewer faces, inactive, older, fewer glyphs,
    // longer path. All else being equal, a path of 40 characters comes before one of 25. The last
    // step swaps the operands, so the path that sorts later comes first.
    const File& fa = *a.file;
    const File& fb = *b.file;
    if (fa.faces.size() != fb.faces.size()) {
        return fa.faces.size() < fb.faces.size();
    }
    if (fa.isActive != fb.isActive) {
        return !fa.isActive;
    }
    if (fa.modified != fb.modified) {
        return fa.modified < fb.modified;
    }
    if (fa.glyphCount != fb.glyphCount) {
        return fa.glyphCount < fb.glyphCount;
    }
    if (a.length != b.length) {
        return a.length > b.length;
    }
    return plainLess(fb.path, fa.path);
}

// Whether the files share a named face and every one they share has the
// same family and style in both, whatever their glyphs.
bool sameNamedDesign(const File& a, const File& b) {
    bool shared = false;
    for (const QString& name : a.faces) {
        if (b.faces.contains(name)) {
            shared = true;
            if (a.designs.value(name) != b.designs.value(name)) {
                return false;
            }
        }
    }
    // Files with no name in common give false, not a vacuous true, so plan reports them as another
    // design and not as other glyphs.
    return shared;
}

QStringList sortedNames(const QSet<QString>& names) {
    QStringList list(names.begin(), names.end());
    std::sort(list.begin(), list.end(), plainLess);
    return list;
}

} // namespace

// The first pass removes what it can and lowers the counts; the second gives reasons from the
// final counts. The first consults `stays` but not `outside`, so the caller must enter outside
// files in `stays` too, as plan does.
Plan decide(const QHash<QString, File>& files, const QSet<QString>& kept,
            const QHash<QString, Stay>& stays, const QSet<QString>& outside) {
    // How many files inside the library folder hold each face; files outside
    // it are never counted as holders.
    QHash<QString, int> holders;
    for (const File& file : files) {
        if (outside.contains(file.path)) {
            continue;
        }
        for (const QString& face : file.faces) {
            ++holders[face];
        }
    }

    std::vector<Candidate> candidates;
    for (const File& file : files) {
        if (!kept.contains(file.path)) {
            candidates.push_back({&file, characterCount(file.path)});
        }
    }
    std::sort(candidates.begin(), candidates.end(), removalLess);

    Plan plan;
    QSet<QString> removed;
    for (const Candidate& candidate : candidates) {
        const File& file = *candidate.file;
        if (file.hasUnnamedFace || stays.contains(file.path)) {
            continue;
        }
        const bool spare = std::all_of(file.faces.begin(), file.faces.end(),
                                       [&](const QString& face) { return holders.value(face) > 1; });
        if (!spare) {
            continue;
        }
        // The counts fall at once so that later candidates see what is left. When two unkept files
        // are the only holders of a face, the count 2 lets the first go and becomes 1, so the
        // second stays.
        for (const QString& face : file.faces) {
            --holders[face];
        }
        removed.insert(file.path);
        plan.removals.append(file.path);
    }

    for (const Candidate& candidate : candidates) {
        const File& file = *candidate.file;
        if (removed.contains(file.path)) {
            continue;
        }
        if (outside.contains(file.path)) {
            plan.stays.insert(file.path, Stay::outsideLibrary());
            continue;
        }
        if (file.hasUnnamedFace) {
            plan.stays.insert(file.path, Stay::unnamedFace());
            continue;
        }
        QSet<QString> only;
        for (const QString& face : file.faces) {
            // This file is inside the library and so counted itself: 1 means that no other file
            // holds the face. This reason outranks the starting one, so a linked file that is also
            // the last holder is reported as the only copy.
            if (holders.value(face) == 1) {
                only.insert(face);
            }
        }
        if (!only.isEmpty()) {
            plan.stays.insert(file.path, Stay::onlyCopy(sortedNames(only)));
            continue;
        }
        // A file refused by the count test has a face at 1 by now, since counts only fall, and got
        // its reason above. What comes this far was held back by `stays`.
        const auto start = stays.find(file.path);
        if (start != stays.end()) {
            plan.stays.insert(file.path, *start);
        }
    }

    std::sort(plan.removals.begin(), plan.removals.end(), plainLess);
    return plan;
}

Plan plan(const std::vector<Group>& groups, const Keeps& keeps, const QSet<QString>& outside) {
    const QHash<QString, File> files = filesByPath(groups);
    const QSet<QString> kept = keptPaths(groups, keeps);

    QHash<QString, Stay> stays;
    const QHash<QString, QStringList> sameFiles = byRealPath(files);
    for (const QStringList& paths : sameFiles) {
        // decide counts each path as a holder of its own, so one file reached by two paths would
        // look like two copies and could go as spare. All its paths are therefore held back.
        if (paths.size() >= 2) {
            for (const QString& path : paths) {
                stays.insert(path, Stay::linked());
            }
        }
    }
    for (const QString& path : outside) {
        if (files.contains(path)) {
            stays.insert(path, Stay::outsideLibrary());
        }
    }
    // A shared PostScript name is no proof of a shared design: a generic
    // name such as "Untitled1" can join unrelated families. Whatever the keep,
    // a file that shows another family or style than it never goes.
    for (const Group& group : groups) {
        const QString keep = keptPath(group, keeps);
        const auto keeper = std::find_if(group.files.begin(), group.files.end(),
                                         [&](const File& file) { return file.path == keep; });
        if (keeper == group.files.end()) {
            continue;
        }
        for (const File& file : group.files) {
            // The first reason found stands, and a mismatch with the keeper of one group is
            // enough. An entry for a path kept in another group has no effect, as decide never
            // makes kept paths candidates.
            if (file.path != keep && !stays.contains(file.path) && !sameDesign(file, *keeper)) {
                // Where the shared names agree in family and style, sameDesign can only have
                // failed on the glyphs.
                stays.insert(file.path, sameNamedDesign(file, *keeper) ? Stay::otherGlyphs() : Stay::otherDesign());
            }
        }
    }
    return decide(files, kept, stays, outside);
}

QStringList successors(const QString& path, const std::vector<Group>& groups, const Keeps& keeps,
                       const QSet<QString>& active, const QSet<QString>& removing,
                       const QSet<QString>& outside) {
    const QHash<QString, File> files = filesByPath(groups);
    const auto found = files.find(path);
    if (found == files.end()) {
        return {};
    }
    const File& leaving = *found;
    const QSet<QString> kept = keptPaths(groups, keeps);

    struct Keyed {
        const File* file;
        bool recorded;
        bool kept;
        qsizetype length;
    };
    std::vector<Keyed> candidates;
    for (const File& file : files) {
        if (file.path == path || removing.contains(file.path) || outside.contains(file.path)
            || !file.faces.intersects(leaving.faces) || !sameDesign(file, leaving)) {
            continue;
        }
        candidates.push_back({&file, active.contains(file.path), kept.contains(file.path),
                              characterCount(file.path)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Keyed& a, const Keyed& b) {
        if (a.recorded != b.recorded) {
            return a.recorded;
        }
        if (a.kept != b.kept) {
            return a.kept;
        }
        if (a.file->isActive != b.file->isActive) {
            return a.file->isActive;
        }
        if (a.file->modified != b.file->modified) {
            return a.file->modified > b.file->modified;
        }
        if (a.file->glyphCount != b.file->glyphCount) {
            return a.file->glyphCount > b.file->glyphCount;
        }
        if (a.length != b.length) {
            return a.length < b.length;
        }
        return plainLess(a.file->path, b.file->path);
    });

    // A single holder of all faces wins even when files holding some of them rank higher.
    for (const Keyed& candidate : candidates) {
        if (candidate.file->faces.contains(leaving.faces)) {
            return {candidate.file->path};
        }
    }
    // Takes files by rank, not by how much they add. For faces A, B and C and ranked files holding
    // {A}, {A, B} and {B, C}, all three are taken, each for one new face.
    QSet<QString> uncovered = leaving.faces;
    QStringList taken;
    for (const Keyed& candidate : candidates) {
        if (uncovered.isEmpty()) {
            break;
        }
        if (candidate.file->faces.intersects(uncovered)) {
            taken.append(candidate.file->path);
            uncovered.subtract(candidate.file->faces);
        }
    }
    // A partial cover is given up as a whole. A leaving file without named faces also gets an
    // empty list, since nothing intersects an empty set.
    return uncovered.isEmpty() ? taken : QStringList{};
}

bool isCovered(const QString& path, const QStringList& staying, const FontsOf& fonts,
               const DrawingOf& drawing) {
    const QStringList names = fonts(path);
    if (names.isEmpty()) {
        return false;
    }
    if (!std::all_of(names.begin(), names.end(), isNamed)) {
        return false;
    }
    const QString real = realPath(path);
    QSet<QString> uncovered(names.begin(), names.end());
    std::optional<Drawing> leaving;
    for (const QString& other : staying) {
        if (uncovered.isEmpty()) {
            break;
        }
        if (other == path || realPath(other) == real) {
            continue;
        }
        // Worked out at most once for each other file, as `leaving` is for the whole call, however
        // many generic names they share.
        std::optional<bool> agrees;
        for (const QString& name : fonts(other)) {
            if (!uncovered.contains(name)) {
                continue;
            }
            // A generic name is no evidence of one font: the files must draw
            // the same, as the scan required.
            if (isGenericName(name)) {
                if (!drawing) {
                    continue;
                }
                if (!leaving) {
                    leaving = drawing(path);
                }
                if (!agrees) {
                    agrees = leaving->agrees(drawing(other));
                }
                // Only this name is refused. An ordinary name in the same file still counts, and a
                // later file may cover the generic one.
                if (!*agrees) {
                    continue;
                }
            }
            uncovered.remove(name);
        }
    }
    return uncovered.isEmpty();
}

} // namespace DuplicateFinder
