/*
 * Builds the menu for a family's cell as a tree of plain items, each action carrying an id, a
 * label and a closure to run. The build step asks the model which families an action applies to,
 * sorts them into the subsets that some items need, then appends the items in display order.
 * Labels, checks and enabled flags are settled from the model's state at that moment. The closures
 * run later, so they own copies of their lists, and those that use the model hold a guarded
 * pointer to it. A recursive lookup finds an item anywhere in the finished tree by its id.
 */
#include "results/FamilyMenu.h"

#include "model/CatalogTypes.h"
#include "previews/Compare.h"
#include "records/Vocabulary.h"

#include <QPointer>

#include <algorithm>

namespace FamilyMenu {

namespace {

// The sign of the id divides the families: zero and above is local, below zero is not.
bool isLocal(const FamilySummary& f) { return f.id >= 0; }

// A family without a provider compares unequal here, so it is not taken for a Google one.
bool isGoogleFamily(const FamilySummary& f) {
    return f.id < 0 && f.provider == toString(FontProvider::google);
}

// Wider than the Google test: any provider string that parses is accepted. A negative id with a
// missing or unknown provider is therefore neither local nor a catalog row.
bool isCatalogRow(const FamilySummary& f) {
    return f.id < 0 && f.provider && fontProviderFromString(*f.provider).has_value();
}

// Leaves kind, checked and enabled at their defaults; build changes the last two afterwards where
// an entry needs it.
Item action(QString id, QString label, std::function<void()> run) {
    Item item;
    item.id = std::move(id);
    item.label = std::move(label);
    item.run = std::move(run);
    return item;
}

Item separator() {
    Item item;
    item.kind = Item::Kind::separator;
    return item;
}

Item submenu(QString id, QString label, std::vector<Item> children) {
    Item item;
    item.kind = Item::Kind::submenu;
    item.id = std::move(id);
    item.label = std::move(label);
    item.children = std::move(children);
    return item;
}

// "<before><n><after>" with the count written as a decimal integer.
QString counted(const QString& before, qsizetype n, const QString& after) {
    // QString::number ignores the locale, so 1200 is written "1200" without a group separator.
    return before + QString::number(n) + after;
}

} // namespace

// Details, reveal and glyphs act on the one family the menu was opened for; the other items act on
// the model's targets for it, or on a subset of them.
std::vector<Item> build(AppModel& model, const FamilySummary& family, const Services& services) {
    // Becomes null when the model is destroyed, so a closure that is run after that does nothing.
    QPointer<AppModel> alive(&model);
    const FamilyList targets = model.targetFamilies(family);
    QStringList names;
    for (const FamilySummary& t : targets) {
        names.append(t.name);
    }
    // True only when every target is in the wanted state. With two families on and one off, both
    // results are false and the menu offers Turn On as well as Turn Off. An empty target list
    // makes both true, which drops both.
    const auto stateIs = [&](AppModel::ActiveState wanted) {
        return std::all_of(targets.begin(), targets.end(),
                           [&](const FamilySummary& t) { return model.activeState(t) == wanted; });
    };
    const bool allOn = stateIs(AppModel::ActiveState::on);
    const bool allOff = stateIs(AppModel::ActiveState::off);
    FamilyList catalogAdds;
    FamilyList cloudTargets;
    FamilyList localTargets;
    // The tests are independent, so a family with cloud files can also be in the Google or the
    // local list; those two exclude each other by the sign of the id.
    for (const FamilySummary& t : targets) {
        if (isGoogleFamily(t)) {
            catalogAdds.push_back(t);
        }
        if (model.hasCloudFiles(t)) {
            cloudTargets.push_back(t);
        }
        if (isLocal(t)) {
            localTargets.push_back(t);
        }
    }
    // One target in a collection is enough to list it for removal. Membership goes by family name,
    // not by id.
    std::vector<CollectionFile::Collection> leaveCollections;
    for (const CollectionFile::Collection& c : model.collections()) {
        if (std::any_of(names.begin(), names.end(), [&](const QString& n) { return c.families.contains(n); })) {
            leaveCollections.push_back(c);
        }
    }
    const qsizetype n = qsizetype(targets.size());
    // Captures the services by value because the reference may be gone when an item runs. Without
    // a window callback the call does nothing.
    const auto open = [services](const QString& id) {
        if (services.openWindow) {
            services.openWindow(id);
        }
    };

    std::vector<Item> items;
    if (!allOn) {
        items.push_back(action(QStringLiteral("turnOn"), QStringLiteral("Turn On"), [alive, targets] {
            if (alive) alive->setActive(true, targets, false);
        }));
        // Differs from Turn On only in the last argument, which is true here.
        items.push_back(action(QStringLiteral("turnOnUntilQuit"), QStringLiteral("Turn On Until Quit"),
                               [alive, targets] {
                                   if (alive) alive->setActive(true, targets, true);
                               }));
    }
    if (!allOff) {
        items.push_back(action(QStringLiteral("turnOff"), QStringLiteral("Turn Off"), [alive, targets] {
            if (alive) alive->setActive(false, targets, false);
        }));
    }
    // Without the callback the item is left out, since calling an empty std::function throws.
    if (!catalogAdds.empty() && services.addGoogleFamilies) {
        QStringList adds;
        for (const FamilySummary& f : catalogAdds) {
            adds.append(f.name);
        }
        const QString label = catalogAdds.size() == 1
                                  ? QStringLiteral("Add to Library")
                                  : counted(QStringLiteral("Add "), qsizetype(catalogAdds.size()),
                                            QStringLiteral(" Families to Library"));
        items.push_back(action(QStringLiteral("addToLibrary"), label,
                               [add = services.addGoogleFamilies, adds] { add(adds); }));
    }
    if (!cloudTargets.empty()) {
        // The size of the selection decides whether a count is shown, but the count is that of the
        // cloud families: five targets with two in the cloud give "Download from Cloud (2)".
        const QString label = n < 2 ? QStringLiteral("Download from Cloud")
                                    : counted(QStringLiteral("Download from Cloud ("),
                                              qsizetype(cloudTargets.size()), QStringLiteral(")"));
        items.push_back(action(QStringLiteral("download"), label, [alive, targets] {
            if (alive) alive->downloadFromCloud(targets);
        }));
    }
    items.push_back(separator());

    // Decided once and captured, so the click does what the label said even if the focus has moved
    // since.
    const bool hides = model.showDetail() && model.focusedID() == family.id;
    items.push_back(action(QStringLiteral("details"), hides ? QStringLiteral("Hide Details")
                                                            : QStringLiteral("Show Details"),
                           [alive, hides, id = family.id] {
                               if (!alive) return;
                               if (hides) {
                                   alive->showDetail.set(false);
                               } else {
                                   // The focus is set first, so whatever reacts to the details
                                   // being shown already finds this family.
                                   alive->focusedID.set(id);
                                   alive->showDetail.set(true);
                               }
                           }));
    if (isLocal(family)) {
        items.push_back(action(QStringLiteral("reveal"), QStringLiteral("Show in Files"),
                               [alive, path = family.repPath] {
                                   if (alive && alive->desktop) alive->desktop->revealInFileManager(path);
                               }));
    }
    // At most one of the two compare items appears; adding is considered only for a single target
    // that cannot be compared by itself. Both hand the families to the model before opening the
    // window.
    if (Compare::canCompare(int(n))) {
        items.push_back(action(QStringLiteral("compare"), counted(QStringLiteral("Compare "), n, QStringLiteral(" Families")),
                               [alive, targets, open] {
                                   if (!alive) return;
                                   alive->compare(targets);
                                   open(QStringLiteral("compare"));
                               }));
    } else if (n == 1 && model.canAddToCompare(targets)) {
        items.push_back(action(QStringLiteral("addToCompare"), QStringLiteral("Add to Compare"),
                               [alive, targets, open] {
                                   if (!alive) return;
                                   alive->addToCompare(targets);
                                   open(QStringLiteral("compare"));
                               }));
    }
    if (!isCatalogRow(family)) {
        items.push_back(action(QStringLiteral("glyphs"), QStringLiteral("Show Glyphs"), [alive, family, open] {
            if (!alive) return;
            alive->showGlyphs(family);
            open(QStringLiteral("glyphs"));
        }));
    }
    // Targets that are not local are left out of the list and the count: four targets with three
    // local give "Export CSS for 3 Families…".
    if (!localTargets.empty()) {
        const QString label = localTargets.size() == 1
                                  ? QStringLiteral("Export CSS\u2026")
                                  : counted(QStringLiteral("Export CSS for "), qsizetype(localTargets.size()),
                                            QStringLiteral(" Families\u2026"));
        items.push_back(action(QStringLiteral("export"), label, [alive, localTargets, open] {
            if (!alive) return;
            alive->exportCSS(localTargets, std::nullopt);
            open(QStringLiteral("css-export"));
        }));
    }
    items.push_back(separator());

    // Tags: every group but Format; a check needs every target to carry the
    // tag, and choosing the item gives it to all or takes it from all.
    std::vector<Item> groups;
    for (TagGroup group : allTagGroups()) {
        if (group == TagGroup::format) {
            continue;
        }
        std::vector<Item> tags;
        for (const TagDefinition& definition : Vocabulary::definitions(group)) {
            const bool all = std::all_of(targets.begin(), targets.end(), [&](const FamilySummary& t) {
                return t.tags.contains(definition.name);
            });
            // The direction is captured with the item, so it matches the check shown. If two of
            // three targets carry the tag, it is unchecked and choosing it passes all three to be
            // tagged.
            Item item = action(QStringLiteral("tag:") + definition.name, definition.name,
                               [alive, tag = definition.name, add = !all, targets] {
                                   if (alive) alive->editTags(tag, add, targets);
                               });
            item.checked = all;
            tags.push_back(std::move(item));
        }
        groups.push_back(submenu(QStringLiteral("group:") + toString(group), toString(group), std::move(tags)));
    }
    items.push_back(submenu(QStringLiteral("tags"),
                            n < 2 ? QStringLiteral("Tag") : counted(QStringLiteral("Tag "), n, QStringLiteral(" Families")),
                            std::move(groups)));

    std::vector<Item> adds;
    for (const CollectionFile::Collection& c : model.collections()) {
        Item item = action(QStringLiteral("add:") + c.id, c.name, [alive, names, c] {
            if (alive) alive->addToCollection(names, c);
        });
        // Disabled only when the collection already holds every name. One holding two of three
        // stays enabled, and is listed under removal too.
        item.enabled = !std::all_of(names.begin(), names.end(), [&](const QString& name) {
            return c.families.contains(name);
        });
        adds.push_back(std::move(item));
    }
    if (!adds.empty()) {
        adds.push_back(separator());
    }
    // Creates no collection itself; it sets the prompt in the model, with the target names filled
    // in.
    adds.push_back(action(QStringLiteral("newCollection"), QStringLiteral("New Collection\u2026"), [alive, names] {
        if (!alive) return;
        AppModel::CollectionPrompt prompt;
        prompt.kind = AppModel::CollectionPrompt::Kind::newCollection;
        prompt.families = names;
        alive->collectionPrompt.set(prompt);
    }));
    items.push_back(submenu(QStringLiteral("addToCollection"), QStringLiteral("Add to Collection"), std::move(adds)));

    if (!leaveCollections.empty()) {
        std::vector<Item> removes;
        for (const CollectionFile::Collection& c : leaveCollections) {
            removes.push_back(action(QStringLiteral("remove:") + c.id, c.name, [alive, names, c] {
                if (alive) alive->removeFromCollection(names, c);
            }));
        }
        items.push_back(submenu(QStringLiteral("removeFromCollection"), QStringLiteral("Remove from Collection"),
                                std::move(removes)));
    }
    return items;
}

// Searches depth first and returns the first match, testing an item before its children, or null
// when nothing matches. The pointer refers into the given vector, so it is valid only while that
// vector lives unchanged.
const Item* find(const std::vector<Item>& items, const QString& id) {
    for (const Item& item : items) {
        if (item.id == id) {
            return &item;
        }
        if (const Item* inner = find(item.children, id)) {
            return inner;
        }
    }
    return nullptr;
}

} // namespace FamilyMenu
