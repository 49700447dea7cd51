#pragma once

#include "paths/AppPaths.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class UserDefaults;

// The application's start-up and menu rules, apart from its windows.

// Whether a software updater is to be started: a signing key that is text,
// not empty and not a "REPLACE_" placeholder, and a feed address that is a
// URL with a host outside the reserved documentation domain. The build's
// information carries neither on Debian, which ships no updater, so nothing
// is started.
namespace UpdaterRule {
inline const QString publicKeyEntry = QStringLiteral("UpdaterPublicKey");
inline const QString feedEntry = QStringLiteral("UpdaterFeedURL");
bool configured(const QVariantMap& info);
} // namespace UpdaterRule

// The main window's first layout: sidebar 260 wide, content 1060, both 860
// high, neither collapsed. Seeded only when nothing is stored; the window keeps
// its own layout under the same key afterwards.
namespace SplitFrames {
inline const QString key = QStringLiteral("NSSplitView Subview Frames main-AppWindow-1, SidebarNavigationSplitView");
QStringList seed();
// Writes the seed when the key is absent; true when it wrote.
bool seedIfAbsent(UserDefaults& defaults);
// One pane's frame as stored: "x, y, width, height, NO, NO".
QString frame(double x, double y, double width, double height);
// The sidebar's width in a stored value; none for anything it cannot read.
std::optional<double> sidebarWidth(const QVariant& stored);
// The value to store for the sidebar and content widths at a height.
QStringList frames(double sidebar, double content, double height);
inline constexpr int defaultWidth = 1320;
inline constexpr int defaultHeight = 860;
} // namespace SplitFrames

using AppPaths::abbreviateHome;

// What the menu commands show and allow, from the model's state.
namespace CommandRules {

struct Inputs {
    bool hasLibraryFolder = false;
    bool linkRefreshRunning = false;
    bool hasLinkedLibraries = false;
    bool isReady = false;
    bool openFailed = false;
    bool needsLibraryFolder = false;
    bool selectionEmpty = true;
    bool visibleEmpty = true;
    bool showDetail = false;
    bool hasFocusedFamily = false;
    int selectedCount = 0;
    int catalogSelectedCount = 0;
    bool canSaveSmartCollection = false;
    bool visionTags = false;
    bool resultsHaveFocus = false;
    QStringList watchedFolders;
    QString home;
};

struct State {
    bool showLibraryFolder = false;
    bool watchAnotherFolder = false;
    bool addCloudLibrary = false;
    bool refreshLinkedLibraries = false;
    bool importFromOtherManager = false;
    bool exportCSS = false;
    bool showGlyphs = false;
    bool saveSmartCollection = false;
    bool compareSelected = false;
    bool addSelectedToLibrary = false;
    // The submenu is there only with watched folders; its item titles.
    QStringList stopWatching;
    bool visionTagsShown = false;
    bool selectAllShortcut = false;
    QString detailsTitle;
    QString addSelectedTitle;
};

State state(const Inputs& inputs);
// Comparison takes two to four families.
bool canCompare(int count);

} // namespace CommandRules
