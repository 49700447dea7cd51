/*
 * Carries tag edits and model answers from the tag store into the database. A change goes to the
 * store first, then each family's rows of that source are deleted and written afresh, and its
 * search row is rebuilt last in the same transaction. User rows are derived by reading the store
 * back, while vision rows are written straight from the answer. The classification queue is kept
 * beside them, because a failed entry there influences the tags that end up searchable.
 */
#include "library/Library.h"

#include "records/Text.h"
#include "records/Vocabulary.h"

#include <map>

namespace {

constexpr const char* insertTagRow =
    "INSERT OR REPLACE INTO family_tags(family_id, tag, source, confidence, state) VALUES(?,?,?,?,?)";
// The detail column is not listed, so replacing a failed entry also discards its old detail.
constexpr const char* markDone =
    "INSERT OR REPLACE INTO classify_queue(family_id, state, model, prompt_version, time)\n"
    "VALUES(?, 'done', ?, ?, ?)";

QStringList familyNames(const std::vector<FamilySummary>& families) {
    QStringList names;
    names.reserve(qsizetype(families.size()));
    for (const FamilySummary& family : families) {
        names.append(family.name);
    }
    return names;
}

QString joined(const TextSet& texts) {
    QStringList list(texts.begin(), texts.end());
    return list.join(QLatin1Char(' '));
}

} // namespace

// The store has to change before the loop, since writeUserTags reads the edits back from it; the
// other way round would write the old tags again.
void Library::setTag(const QString& tag, bool add, const std::vector<FamilySummary>& families) {
    // The leading colons pick the helper above; a plain call would find the member function of the
    // same name, which takes no arguments.
    const QStringList names = ::familyNames(families);
    if (add) {
        tagStore_->addTag(tag, names);
    } else {
        tagStore_->removeTag(tag, names);
    }
    // One transaction per family: families before a failure keep their rows,
    // the rest are put right from the file by the next sync.
    for (const FamilySummary& family : families) {
        database_.transaction([&] { writeUserTags(family.id, family.name); });
    }
}

void Library::saveTagEdits(const QString& tag, const FamilySummary& family) {
    tagStore_->resetTag(tag, family.name);
    database_.transaction([&] { writeUserTags(family.id, family.name); });
}

// Deleting first makes edits that have left the store disappear, while rows of other sources stay.
// Callers hold a transaction, so a failure part way cannot leave the family without its tags.
void Library::writeUserTags(std::int64_t familyID, const QString& name) {
    database_.run("DELETE FROM family_tags WHERE family_id = ? AND source = 'qem'", {familyID});
    for (const TagRow& row : storedTagRows(name)) {
        database_.run(insertTagRow,
                      {familyID, row.tag, toString(row.source), row.confidence, toString(row.state)});
    }
    updateSearchRow(familyID);
}

// Also the reference for reconcileTagEdits, which compares these rows with the database; a family
// without an entry in the store gives no rows.
std::vector<TagRow> Library::storedTagRows(const QString& name) const {
    const auto entry = tagStore_->file().edits.constFind(Text::nfc(name));
    if (entry == tagStore_->file().edits.cend()) {
        return {};
    }
    // Keyed by the migrated tag: a tag in both lists ends up removed, and two
    // legacy names for one class give one row.
    std::map<QString, TagRow, Text::CodePointLess> rows;
    const auto take = [&](const QStringList& tags, TagState state) {
        for (const QString& tag : tags) {
            const std::optional<QString> migrated = Vocabulary::migrateClass(tag);
            // Skipped on both sides, in writing and in comparing, so such a tag does not cause a
            // rewrite at every sync.
            if (!migrated) {
                continue;
            }
            rows[*migrated] = TagRow{*migrated, TagSource::qem, state, std::nullopt};
        }
    };
    // Removed goes second so that it overwrites. If X is in the added list, Y in the removed list
    // and both migrate to Z, the result is one row: Z, removed.
    take(entry->added, TagState::added);
    take(entry->removed, TagState::removed);
    std::vector<TagRow> result;
    result.reserve(rows.size());
    for (auto& [tag, row] : rows) {
        result.push_back(std::move(row));
    }
    return result;
}

void Library::storeVisionResult(const FamilySummary& family, const TagFile::VisionResult& answer) {
    tagStore_->setVision(answer, family.name);
    database_.transaction([&] { writeVisionTags(family.id, answer); });
}

// The store takes the whole batch in one call, the database one transaction per family.
void Library::storeVisionResults(const std::vector<std::pair<FamilySummary, TagFile::VisionResult>>& answers) {
    if (answers.empty()) {
        return;
    }
    QMap<QString, TagFile::VisionResult> byName;
    for (const auto& [family, answer] : answers) {
        // If a name occurs twice the later answer wins, as it does in the loop below.
        byName.insert(family.name, answer);
    }
    tagStore_->setVisions(byName);
    for (const auto& entry : answers) {
        // A named pair rather than bindings: clang cannot capture those.
        database_.transaction([&] { writeVisionTags(entry.first.id, entry.second); });
    }
}

void Library::writeVisionTags(std::int64_t familyID, const TagFile::VisionResult& answer) {
    database_.run("DELETE FROM family_tags WHERE family_id = ? AND source = 'vision'", {familyID});
    const QString source = toString(TagSource::vision);
    const QString state = toString(TagState::automatic);
    // Written as the model answered; a repeated tag replaces its row.
    database_.run(insertTagRow, {familyID, answer.familyClass, source, nullptr, state});
    for (const QString& tag : answer.tags) {
        database_.run(insertTagRow, {familyID, tag, source, nullptr, state});
    }
    // Must come before updateSearchRow, which would otherwise still find a failed entry from an
    // earlier attempt.
    database_.run(markDone, {familyID, answer.model, std::int64_t(answer.promptVersion), now()});
    updateSearchRow(familyID);
}

void Library::enqueueForClassification(std::int64_t familyID, const QString& name, const QString& hash) {
    const auto& vision = tagStore_->file().vision;
    if (const auto stored = vision.constFind(Text::nfc(name)); stored != vision.cend() && stored->hash == hash) {
        // The stored answer was made from this very file: nothing to send.
        database_.run(markDone, {familyID, stored->model, std::int64_t(stored->promptVersion), now()});
        return;
    }
    // Only a done entry goes back to pending; pending, submitted and failed ones stay as they are.
    // The time is not updated on conflict, so a requeued family keeps its earlier place in
    // queuedFamilies.
    database_.run("INSERT INTO classify_queue(family_id, state, time) VALUES(?, 'pending', ?)\n"
                  "ON CONFLICT(family_id) DO UPDATE SET state = 'pending', detail = NULL WHERE state = 'done'",
                  {familyID, now()});
}

// Replaces the whole entry: a model, version or detail not given here is cleared rather than kept.
// The search row is not refreshed.
void Library::setQueueState(std::int64_t familyID, QueueState state, const std::optional<QString>& model,
                            std::optional<std::int64_t> promptVersion, const std::optional<QString>& detail) {
    database_.run("INSERT OR REPLACE INTO classify_queue(family_id, state, model, prompt_version, time, detail)\n"
                  "VALUES(?,?,?,?,?,?)",
                  {familyID, toString(state), model, promptVersion, now(), detail});
}

void Library::requeueSubmitted() {
    database_.run("UPDATE classify_queue SET state = 'pending', detail = NULL WHERE state = 'submitted'");
}

std::vector<std::int64_t> Library::queuedFamilies(QueueState state) {
    std::vector<std::int64_t> ids;
    database_.query("SELECT family_id FROM classify_queue WHERE state = ? ORDER BY time", {toString(state)},
                    [&](const SQLRow& row) { ids.push_back(row.int64(0)); });
    return ids;
}

// Call this after the tag and queue rows are written, since it reads both. The rowid is the
// family's id, which sync relies on to find families that have no search row.
void Library::updateSearchRow(std::int64_t familyID) {
    QString name;
    QString foundry;
    database_.query("SELECT name, foundry FROM families WHERE id = ?", {familyID}, [&](const SQLRow& row) {
        name = row.text(0);
        foundry = row.text(1);
    });
    TextSet styles;
    database_.query("SELECT style FROM faces WHERE family_id = ?", {familyID},
                    [&](const SQLRow& row) { styles.insert(row.text(0)); });
    std::vector<TagRow> rows;
    database_.query("SELECT tag, source, state FROM family_tags WHERE family_id = ?", {familyID},
                    [&](const SQLRow& row) {
                        // Text that is not recognised falls back to facts and automatic, so the
                        // row still takes part in resolving.
                        rows.push_back(TagRow{row.text(0), tagSourceFromString(row.text(1)).value_or(TagSource::facts),
                                              tagStateFromString(row.text(2)).value_or(TagState::automatic),
                                              std::nullopt});
                    });
    const bool classifyFailed =
        database_.scalarInt("SELECT 1 FROM classify_queue WHERE family_id = ? AND state = 'failed'", {familyID})
            .has_value();
    const ResolvedTags resolved = TagResolver::resolve(rows, classifyFailed);
    database_.run("DELETE FROM family_search WHERE rowid = ?", {familyID});
    database_.run("INSERT INTO family_search(rowid, name, foundry, styles, tags) VALUES(?,?,?,?,?)",
                  {familyID, name, foundry, joined(styles), joined(resolved.tags)});
}
