/*
 * Holds the labels of the reference set in memory, keeps them in a JSON file and tracks which
 * family is being labelled. start() subscribes to the model, then loadSet() reads or chooses the
 * set, picks the first family without a label and goes on to scoreLocal(). Label edits change set_
 * first and then pass through saveSet(), which writes the file, emits changed() and scores again.
 * The current name changes through setCurrent(), which also asks showSpecimen() for a new sheet.
 * Queries and drawings finish later, so their results are checked for still being wanted before
 * they are stored.
 */
#include "app/ReferencePresenter.h"

#include "model/AppModel.h"
#include "model/OffMainThread.h"
#include "records/Text.h"
#include "vision/SpecimenSheet.h"

#include <QDir>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace ReferenceTexts {

QString labeledLine(const ReferenceSet& set) {
    return QStringLiteral("%1 of %2 labeled.").arg(set.labeledCount()).arg(set.families.size());
}

// With 57 agreed of 60 scored, the first line begins "Local serif and sans calls agree on 57 of
// 60". No score, or one with nothing scored, gives no lines, so a rate over zero families is not
// shown.
std::optional<ScoreLines> scoreLines(const std::optional<ReferenceScore::Agreement>& score) {
    if (!score || score->scored < 1) {
        return std::nullopt;
    }
    return ScoreLines{QStringLiteral("Local serif and sans calls agree on %1 of %2 (%3%).")
                          .arg(score->agreed)
                          .arg(score->scored)
                          .arg(ReferenceScore::percent(score->rate())),
                      score->meets(ReferenceScore::classBar),
                      QStringLiteral("%1 are left for vision. Phase 2 needs 95%.").arg(score->abstained)};
}

QString saveFailed(const QString& description) {
    return QStringLiteral("Could not save labels: ") + description;
}

} // namespace ReferenceTexts

ReferencePresenter::ReferencePresenter(AppModel& model, QObject* parent) : QObject(parent), model_(model) {}

ReferencePresenter::~ReferencePresenter() {
    loadTask_.cancel();
    scoreTask_.cancel();
}

QString ReferencePresenter::referencePath() const {
    return QDir(AppModel::dataDirectory()).filePath(QString::fromLatin1(fileName));
}

// Looks the name up in the model on each call, so the answer follows the library. It is empty when
// the current name stands in the set but the library no longer has that family. The result is a
// copy, so it outlasts a change of the model's list.
std::optional<FamilySummary> ReferencePresenter::currentFamily() const {
    if (!current_) {
        return std::nullopt;
    }
    const FamilyList& families = model_.families();
    const auto found = std::find_if(families.begin(), families.end(),
                                    [&](const FamilySummary& family) { return family.name == *current_; });
    if (found == families.end()) {
        return std::nullopt;
    }
    return *found;
}

// Asks the set and not the library, so a label is found even for a family the library does not
// list at the moment.
std::optional<ReferenceSet::Label> ReferencePresenter::currentLabel() const {
    if (!current_) {
        return std::nullopt;
    }
    const auto found = set_.labels.find(*current_);
    if (found == set_.labels.end()) {
        return std::nullopt;
    }
    return found->second;
}

void ReferencePresenter::start() {
    // The view calls this each time it is shown. Without the flag, a second showing would connect
    // to the model again and each change of the families would be handled twice.
    if (started_) {
        return;
    }
    started_ = true;
    connect(&model_, &ObservableObject::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::families) {
            familiesChanged();
        }
    });
    // The count is noted before the first load, so familiesChanged() reads the set again only when
    // the number differs from the one this load started with.
    familyCount_ = model_.families().size();
    loadTask_ = TaskHandle::start(this, [this](CancelToken) -> QCoro::Task<void> { co_await loadSet(); });
    showSpecimen();
}

void ReferencePresenter::familiesChanged() {
    // The set is read again only when the number of families changes; the
    // family of the current name may have changed, so its sheet is drawn anew.
    const std::size_t count = model_.families().size();
    if (familyCount_ != count) {
        familyCount_ = count;
        loadTask_.cancel();
        loadTask_ = TaskHandle::start(this, [this](CancelToken) -> QCoro::Task<void> { co_await loadSet(); });
    }
    showSpecimen();
    // Sent even when the count is the same, because currentFamily() is worked out from the model
    // and may now give another answer.
    emit changed();
}

QCoro::Task<void> ReferencePresenter::loadSet() {
    // An empty library offers nothing to choose from. The return comes before loading_ is set, so
    // the flag does not stay on; when the count moves from 0, familiesChanged() calls this again.
    if (model_.families().empty()) {
        co_return;
    }
    loading_ = true;
    const QString path = referencePath();
    bool keepOwn = false;
    if (unsaved_) {
        // Labels the last write could not keep go to the file before it is
        // read, so that the read cannot drop them; while the file cannot be
        // written, the window's set stays as it is.
        try {
            set_.save(path);
            unsaved_ = false;
            saveError_.reset();
        } catch (const Failure& failure) {
            saveError_ = ReferenceTexts::saveFailed(failure.description());
            keepOwn = true;
        }
    }
    // Three outcomes: a file that loads replaces the set in memory; without one, an empty set is
    // chosen from the library and written; without one but with families in memory, that set is
    // kept. The last case matters after a first write that failed, as a new choice would drop the
    // set in use.
    if (!keepOwn) {
        if (std::optional<ReferenceSet> loaded = ReferenceSet::load(path)) {
            set_ = std::move(*loaded);
        } else if (set_.families.isEmpty()) {
            set_ = ReferenceSet::choose(model_.families(), ReferenceSet::defaultSize);
            try {
                set_.save(path);
            } catch (const Failure&) {
                // The first write may fail unseen: the next change writes again.
            }
        }
    }
    // A current name survives a reload. Only when there is none does the window open at the first
    // unlabelled family, so labelling resumes where it stopped; with every family labelled it
    // opens at the first one.
    if (!current_) {
        const auto unlabelled = std::find_if(set_.families.begin(), set_.families.end(),
                                             [this](const QString& name) { return !set_.labels.contains(name); });
        if (unlabelled != set_.families.end()) {
            setCurrent(*unlabelled);
        } else if (!set_.families.isEmpty()) {
            setCurrent(set_.families.front());
        }
    }
    // Cleared before the signal, so that listeners see the load as finished. The signal precedes
    // scoring, so the set appears without waiting for the library query.
    loading_ = false;
    emit changed();
    co_await scoreLocal();
}

QCoro::Task<void> ReferencePresenter::scoreLocal() {
    // The local shared pointer keeps the worker alive while the coroutine is suspended, even if
    // the model lets go of its own.
    const std::shared_ptr<LibraryWorker> worker = model_.worker;
    if (!worker) {
        co_return;
    }
    QPointer<ReferencePresenter> alive(this);
    std::map<QString, std::optional<QString>> calls;
    try {
        auto job = [](Library& library) { return library.localClasses(); };
        calls = co_await worker->run(std::move(job));
    } catch (...) {
        // A failing query scores nothing, so the score lines disappear.
        calls.clear();
    }
    // The presenter may have been destroyed during the query, so no member is touched before this
    // check. The score then uses set_ as it is now, including labels changed while the query ran.
    if (!alive) {
        co_return;
    }
    localScore_ = ReferenceScore::localAgreement(set_, calls);
    emit changed();
}

// A failed write leaves the labels in memory and sets unsaved_, which makes the next loadSet()
// write them before it reads. A write that succeeds also clears an earlier message, including the
// one from toggleTag(). The change is announced before scoring starts, so until the query returns
// the old score stands beside the new label.
void ReferencePresenter::saveSet() {
    try {
        set_.save(referencePath());
        saveError_.reset();
        unsaved_ = false;
    } catch (const Failure& failure) {
        saveError_ = ReferenceTexts::saveFailed(failure.description());
        unsaved_ = true;
    }
    emit changed();
    scoreTask_ = TaskHandle::start(this, [this](CancelToken) -> QCoro::Task<void> { co_await scoreLocal(); });
}

void ReferencePresenter::select(const std::optional<QString>& name) {
    setCurrent(name);
}

void ReferencePresenter::setCurrent(std::optional<QString> name) {
    // Stops the loop between list and presenter: selecting the name that is already current
    // neither draws the sheet again nor emits anything.
    if (current_ == name) {
        return;
    }
    current_ = std::move(name);
    showSpecimen();
    emit changed();
}

void ReferencePresenter::step(int offset) {
    const QStringList& names = set_.families;
    // With no current name, or one that is not in the set, either direction goes to the first
    // family.
    const qsizetype at = current_ ? names.indexOf(*current_) : -1;
    if (at < 0) {
        setCurrent(names.isEmpty() ? std::nullopt : std::optional<QString>(names.front()));
        return;
    }
    const qsizetype next = at + offset;
    // In a set of 60, a step of +1 from index 59 gives 60 and a step of -1 from index 0 gives -1;
    // both are out of range and leave the current family as it is.
    if (next >= 0 && next < names.size()) {
        setCurrent(names[next]);
    }
}

void ReferencePresenter::chooseClass(const QString& familyClass) {
    if (!current_ || familyClass.isEmpty()) {
        return;
    }
    // Starts from the existing label so that its tags stay; a family without one gets a label with
    // this class and default values for the rest.
    ReferenceSet::Label label = currentLabel().value_or(ReferenceSet::Label{});
    label.familyClass = familyClass;
    set_.labels.insert_or_assign(*current_, label);
    saveSet();
}

void ReferencePresenter::toggleTag(const QString& tag) {
    if (!current_) {
        return;
    }
    std::optional<ReferenceSet::Label> label = currentLabel();
    // Tags are stored inside a label, and a label begins with its class, so a tag alone is
    // refused. The hint borrows the save error's place, and nothing is written.
    if (!label) {
        saveError_ = ReferenceTexts::classFirst;
        emit changed();
        return;
    }
    if (label->tags.contains(tag)) {
        label->tags.removeAll(tag);
    } else {
        label->tags.append(tag);
    }
    // Sorting makes the stored order independent of the order of clicks: picking B and then A
    // gives the same list as A and then B.
    Text::sortByCodePoint(label->tags);
    set_.labels.insert_or_assign(*current_, *label);
    saveSet();
}

void ReferencePresenter::showSpecimen() {
    // The number is raised before the family is looked up, so having no family also outdates a
    // drawing under way. If A is asked for as 1 and B as 2, A's sheet arriving late finds 1
    // against 2 and is dropped.
    const std::uint64_t generation = ++specimenGeneration_;
    const std::optional<FamilySummary> family = currentFamily();
    if (!family) {
        drawing_ = false;
        if (specimen_) {
            specimen_.reset();
        }
        emit specimenChanged();
        return;
    }
    // The sheet of the family before is not left beside this one's name.
    drawing_ = true;
    specimen_.reset();
    emit specimenChanged();
    // The family is captured by value, since the model's list can change while the sheet is drawn.
    TaskHandle::start(this, [this, generation, family = *family](CancelToken token) -> QCoro::Task<void> {
        // Named, not written inside the co_await: g++ 12 destroys such a
        // lambda twice.
        auto draw = [family] {
            return Specimen::image(family.repPath, static_cast<int>(family.repFaceIndex), family.name);
        };
        QFuture<std::optional<QImage>> sheet = offMainThread(std::move(draw));
        std::optional<QImage> drawn = co_await sheet;
        // A sheet that arrives after the window moved on to another family
        // is dropped.
        if (token.isCancelled() || generation != specimenGeneration_) {
            co_return;
        }
        // An empty result is stored too. drawing_ being off with no specimen then means that the
        // drawing ended without a sheet, not that it is still awaited.
        drawing_ = false;
        specimen_ = std::move(drawn);
        emit specimenChanged();
    });
}
