/*
 * Decides start-up and menu questions from plain values, with no window involved. The updater rule
 * reads the build's information and turns down anything incomplete. The split-view functions write
 * pane frames as text and read the sidebar's width back from the same six-part form, so writer and
 * reader must change together. The command rules turn one set of inputs into one set of menu
 * states and keep nothing between calls.
 */
#include "app/AppRules.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QUrl>

namespace UpdaterRule {

bool configured(const QVariantMap& info) {
    if (info.isEmpty())
        return false;
    const QVariant key = info.value(publicKeyEntry);
    // A missing entry comes back as an invalid QVariant, whose type is not QString, so this test
    // covers absent keys as well as wrong types.
    if (key.typeId() != QMetaType::QString)
        return false;
    const QString keyText = key.toString();
    if (keyText.isEmpty() || keyText.startsWith(QStringLiteral("REPLACE_")))
        return false;
    const QVariant feed = info.value(feedEntry);
    if (feed.typeId() != QMetaType::QString)
        return false;
    const QUrl url(feed.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // A plain suffix test: the reserved domain, its subdomains and any host
    // merely ending in the same letters are placeholders.
    return !url.host().endsWith(QStringLiteral("example.com"));
}

} // namespace UpdaterRule

namespace SplitFrames {

namespace {

// The shortest text that reads back as the same double, with at least one
// fractional digit.
QString number(double value) {
    // Tries one decimal more each time until the text reads back equal: 260 stops at once with
    // "260.0", while 0.25 fails with one decimal and stops at "0.25".
    for (int decimals = 1; decimals < 17; ++decimals) {
        const QString text = QString::number(value, 'f', decimals);
        if (text.toDouble() == value)
            return text;
    }
    return QString::number(value, 'f', 17);
}

// Positions write zero with six decimals and other values in the shortest form, so frame(0, 0,
// 260, 860) gives "0.000000, 0.000000, 260.0, 860.0, NO, NO".
QString coordinate(double value) {
    return value == 0 ? QStringLiteral("0.000000") : number(value);
}

} // namespace

QString frame(double x, double y, double width, double height) {
    return QStringLiteral("%1, %2, %3, %4, NO, NO").arg(coordinate(x), coordinate(y), number(width), number(height));
}

QStringList frames(double sidebar, double content, double height) {
    // The content pane starts where the sidebar ends, so the sidebar's width is also the second
    // pane's x.
    return {frame(0, 0, sidebar, height), frame(sidebar, 0, content, height)};
}

QStringList seed() {
    return frames(260, 1060, 860);
}

bool seedIfAbsent(UserDefaults& defaults) {
    if (defaults.contains(key))
        return false;
    defaults.setValue(key, seed());
    return true;
}

std::optional<double> sidebarWidth(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QStringList && stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QStringList panes = stored.toStringList();
    if (panes.size() != 2)
        return std::nullopt;
    // The separator is a comma with a space, as frame() writes it. "0.000000, 0.000000, 260.0,
    // 860.0, NO, NO" splits into six parts, and the width is the third.
    const QStringList parts = panes.front().split(QStringLiteral(", "));
    if (parts.size() != 6)
        return std::nullopt;
    bool ok = false;
    const double width = parts[2].toDouble(&ok);
    if (!ok || width < 0)
        return std::nullopt;
    return width;
}

} // namespace SplitFrames

namespace CommandRules {

bool canCompare(int count) {
    return count >= 2 && count <= 4;
}

State state(const Inputs& in) {
    State s;
    s.showLibraryFolder = in.hasLibraryFolder;
    s.watchAnotherFolder = in.hasLibraryFolder;
    s.addCloudLibrary = in.hasLibraryFolder && !in.linkRefreshRunning;
    s.refreshLinkedLibraries = in.hasLinkedLibraries && !in.linkRefreshRunning;
    s.importFromOtherManager = in.isReady && !in.openFailed && !in.needsLibraryFolder;
    // Off only when nothing is selected and nothing is visible; either one alone is enough to
    // export.
    s.exportCSS = !(in.selectionEmpty && in.visibleEmpty);
    s.showGlyphs = in.hasFocusedFamily || !in.selectionEmpty;
    s.saveSmartCollection = in.canSaveSmartCollection;
    s.compareSelected = canCompare(in.selectedCount);
    s.addSelectedToLibrary = in.catalogSelectedCount > 0;
    for (const QString& folder : in.watchedFolders)
        s.stopWatching << abbreviateHome(folder, in.home);
    s.visionTagsShown = in.visionTags;
    s.selectAllShortcut = in.resultsHaveFocus;
    s.detailsTitle = in.showDetail ? QStringLiteral("Hide Details") : QStringLiteral("Show Details");
    s.addSelectedTitle = in.catalogSelectedCount >= 2
                             ? QStringLiteral("Add %1 Selected to Library").arg(in.catalogSelectedCount)
                             : QStringLiteral("Add Selected to Library");
    return s;
}

} // namespace CommandRules
