#pragma once

#include "theme/Palette.h"
#include "settings/LaunchAtLogin.h"

#include <QString>
#include <QStringList>

#include <optional>

// The texts and rules of the Settings window, apart from its widgets.
namespace SettingsRules {

// The swatch grid: "System" first, then the presets in their order.
inline constexpr int swatchColumns = 7;
inline constexpr int swatchColumnWidth = 64;
inline constexpr int swatchColumnSpacing = 12;
inline constexpr int swatchRowSpacing = 14;

// The index of the selected swatch: 0 for "System" without a seed, 1 + the
// preset's index for a preset's seed, none for a custom colour.
std::optional<int> selectedSwatch(std::optional<Palette::Packed> seed);
// "Using a custom color" shows for a seed that is no preset's.
bool showsCustomNote(std::optional<Palette::Packed> seed);
// What the tint row says instead of its picker, when tinting does not apply
// (no seed, or a black, white or grey one); none when the picker shows.
std::optional<QString> tintExplanation(std::optional<Palette::Packed> seed);

// The login switch shows on while the item is on or waits for approval.
bool loginSwitchOn(LaunchAtLogin::State state);
bool showsApprovalRow(LaunchAtLogin::State state);

// "Refresh Linked Libraries" needs a linked library and no refresh running.
bool refreshLinksEnabled(bool hasLinkedLibraries, bool refreshRunning);

// The credits of the sample fonts: family and maker, in the order they ship.
struct SampleCredit {
    QString family;
    QString maker;
};
const std::vector<SampleCredit>& sampleCredits();
QString acknowledgements();

// Section headers and footers.
inline const QString customNote = QStringLiteral("Using a custom color");
inline const QString previewFooter =
    QStringLiteral("Theme colors keep the window text at WCAG AA contrast or better in both light and dark.");
inline const QString generalFooter =
    QStringLiteral("Kestova opens its window when you log in. You can also change this in the system settings, "
                   "among the applications that start when you log in, at any time.");
inline const QString watchedFoldersFooter = QStringLiteral(
    "Kestova lists fonts from these folders beside the library folder, including Dropbox, iCloud Drive and Google "
    "Drive folders. It only reads them and never moves or deletes a file in them. A library added from a link is a "
    "copy Kestova keeps in its own folder and updates when you choose Refresh.");
inline const QString onImportFooter =
    QStringLiteral("Skip importing fonts when another font with the same PostScript name is already in the library. "
                   "Files that are exact copies are always skipped.");
// The footer of the suggestions switch, naming the host the previews come from.
QString suggestionsFooter(const QString& fileHost);
inline const QString noWatchedFolders = QStringLiteral("No other folders are being watched.");
inline const QString approvalNote = QStringLiteral("The system needs your approval before this takes effect.");
inline const QString tintHelp = QStringLiteral("How much of the theme color reaches the window backgrounds");

} // namespace SettingsRules
