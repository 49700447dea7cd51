#pragma once

#include "theme/Local.h"
#include "theme/Palette.h"
#include "theme/Typography.h"
#include "settings/LaunchAtLogin.h"
#include "settings/ThemeControls.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AppModel;
class MiniSwitch;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ThemeStore;

// How the Settings window reaches the login item; the real entry by default.
struct LoginItemService {
    std::function<LaunchAtLogin::State()> state;
    std::function<void(bool)> set;
    std::function<void()> openSettings;

    static LoginItemService system();
};

// The Settings window: the theme, opening at login, watched folders and
// linked libraries, skipping duplicates on import and the acknowledgements.
// Every control writes through at once to where its setting lives; the view
// keeps only mirrors, so its switches redraw at once.
//
// It updates itself in place when the theme changes instead of being rebuilt
// like other windows: a rebuild would end a drag on the spectrum bar and move
// its knob.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);
    SettingsView(AppModel& model, ThemeStore& store, LoginItemService login, QWidget* parent = nullptr);
    ~SettingsView() override;

    // What tests and the screenshots look at.
    QStringList sectionHeaders() const;
    const std::vector<ThemeSwatch*>& swatches() const { return swatches_; }
    SpectrumBar* spectrumBar() const { return spectrum_; }
    QLabel* customNote() const { return customNote_; }
    QLabel* tintExplanation() const { return tintExplanation_; }
    ThemedSegments* tintPicker() const { return tintPicker_; }
    ThemedSegments* appearancePicker() const { return appearancePicker_; }
    QWidget* tintRow() const { return tintRow_; }
    const std::vector<ThemePreview*>& previews() const { return previews_; }
    MiniSwitch* loginSwitch() const { return loginSwitch_; }
    QWidget* approvalRow() const { return approvalRow_; }
    QLabel* loginError() const { return loginErrorLabel_; }
    QLabel* noFoldersNote() const { return noFolders_; }
    // The rows of watched folders and linked libraries, in order.
    QList<QWidget*> folderRows() const;
    QWidget* folderButtons() const { return folderButtons_; }
    QPushButton* watchButton() const { return watch_; }
    QPushButton* addLinkButton() const { return addLink_; }
    QPushButton* refreshLinksButton() const { return refreshLinks_; }
    MiniSwitch* skipDuplicatesSwitch() const { return skipSwitch_; }
    // None in builds without suggestions.
    MiniSwitch* backgroundSpecimensSwitch() const { return specimensSwitch_; }
    QPushButton* matchSystemButton() const { return matchSystem_; }
    QLabel* acknowledgements() const { return acknowledgements_; }
    ScreenCappedScroll* scroll() const { return scroll_; }
    QWidget* form() const { return form_; }
    double contentHeight() const { return contentHeight_.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Tone { ink, muted, review };
    QLabel* text(const QString& text, TextStyle style, Tone tone, QWidget* parent);
    QWidget* section(const QString& header, const std::vector<QWidget*>& rows, const QString& footer);
    QWidget* row(QWidget* parent);
    // A row of a title and a switch bound to a mirror, which writes the
    // mirror and then the setting.
    QWidget* switchRow(const QString& title, Local<bool>& mirror, std::function<void(bool)> store, MiniSwitch** made);

    QWidget* themeColourRows(QWidget* parent);
    QWidget* lookRows(QWidget* parent, QWidget** appearanceRow);
    QWidget* previewRow(QWidget* parent);
    std::vector<QWidget*> generalRows(QWidget* parent);
    std::vector<QWidget*> folderSectionRows(QWidget* parent);

    // The appear step: what can change outside the window is read again.
    void appear();
    void flipLogin(bool on);
    void refreshTheme();
    void restyle();
    void rebuildFolderRows();
    void refreshFolderButtons();
    void refreshLogin();
    void measure();

    AppModel& model_;
    ThemeStore& store_;
    LoginItemService login_;

    Local<bool> skipDuplicates_;
    Local<bool> backgroundSpecimens_;
    Local<LaunchAtLogin::State> loginState_;
    Local<std::optional<QString>> loginError_;
    Local<double> contentHeight_;

    QWidget* form_ = nullptr;
    ScreenCappedScroll* scroll_ = nullptr;
    std::vector<std::pair<QPointer<QLabel>, std::pair<TextStyle, Tone>>> styled_;
    QStringList headers_;

    std::vector<ThemeSwatch*> swatches_;
    SpectrumBar* spectrum_ = nullptr;
    QLabel* customNote_ = nullptr;
    QWidget* tintRow_ = nullptr;
    QLabel* tintLabel_ = nullptr;
    QLabel* tintExplanation_ = nullptr;
    ThemedSegments* tintPicker_ = nullptr;
    ThemedSegments* appearancePicker_ = nullptr;
    std::vector<ThemePreview*> previews_;
    MiniSwitch* loginSwitch_ = nullptr;
    QWidget* approvalRow_ = nullptr;
    QLabel* loginErrorLabel_ = nullptr;
    QLabel* noFolders_ = nullptr;
    QVBoxLayout* folderList_ = nullptr;
    QWidget* folderButtons_ = nullptr;
    QPushButton* watch_ = nullptr;
    QPushButton* addLink_ = nullptr;
    QPushButton* refreshLinks_ = nullptr;
    MiniSwitch* skipSwitch_ = nullptr;
    MiniSwitch* specimensSwitch_ = nullptr;
    QLabel* acknowledgements_ = nullptr;
    QPushButton* matchSystem_ = nullptr;
    bool measurePending_ = false;
};
