#pragma once

#include "theme/Palette.h"

#include <QObject>
#include <QPalette>
#include <QTimer>

#include <functional>
#include <optional>

class UserDefaults;

// The user's theme choice (a seed colour or the desktop's accent colour, a
// tint and an appearance), kept in the settings, turned into the active theme
// and put into effect on every window. Writes are debounced: any burst of
// them costs one apply, 0.12 seconds after the last one. Main thread only.
class ThemeStore final : public QObject {
    Q_OBJECT
public:
    enum class Appearance { system, light, dark };
    static QString toString(Appearance appearance); // "System", "Light", "Dark": also the label
    static std::optional<Appearance> appearanceFromString(const QString& text);

    static inline const QString seedKey = QStringLiteral("theme.seed");
    static inline const QString tintKey = QStringLiteral("theme.tint");
    static inline const QString appearanceKey = QStringLiteral("theme.appearance");
    static constexpr int applyDelayMilliseconds = 120;

    // The one store of the process, on the program's settings; made on first use.
    static ThemeStore& shared();

    // A store on the given settings: reads the stored choice and puts its
    // theme into effect at once, saving nothing.
    explicit ThemeStore(UserDefaults& defaults, QObject* parent = nullptr);
    ~ThemeStore() override;

    std::optional<Palette::Packed> seed() const { return seed_; }
    Palette::Tint tint() const { return tint_; }
    Appearance appearance() const { return appearance_; }
    // Counts the applies since launch.
    qint64 revision() const { return revision_; }

    // Each write stores the value (even the same one), saves all three keys
    // and schedules an apply.
    void setSeed(std::optional<Palette::Packed> seed);
    void setTint(Palette::Tint tint);
    void setAppearance(Appearance appearance);

    // The theme for the current choice: the desktop accent's when no seed is set.
    Palette::Theme theme() const;
    // A colour picked from a swatch or the spectrum; a black, white or grey
    // one also picks the appearance that suits it.
    void choose(Palette::Packed seed);
    // Back to following the desktop accent, soft, system appearance.
    void reset();
    // Puts the appearance into effect on every window.
    void applyAppearance();
    // Whether windows are drawn dark with the current appearance.
    bool drawsDark() const;

    void save();
    void scheduleApply();
    // True while an apply waits for its time.
    bool applyPending() const { return timer_.isActive(); }

    // The desktop's accent colour (its palette's highlight), packed.
    static Palette::Packed systemAccent();
    // Whether the desktop's own palette is dark.
    static bool desktopIsDark();

    // What the store runs after it replaced the active theme: the preview
    // cache, whose images carry the theme's colours, is emptied there.
    void setThemeReplaced(std::function<void()> action) { themeReplaced_ = std::move(action); }

signals:
    // Before seed, tint, appearance or revision change.
    void aboutToChange();
    // After seed, tint or appearance were written.
    void choiceChanged();
    // After an apply: windows that follow the theme restyle in place.
    void revisionChanged(qint64 revision);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    void written();
    void paintWindows();

    UserDefaults& defaults_;
    std::optional<Palette::Packed> seed_;
    Palette::Tint tint_ = Palette::Tint::soft;
    Appearance appearance_ = Appearance::light;
    qint64 revision_ = 0;
    QTimer timer_;
    std::function<void()> themeReplaced_;
    QPalette windowPalette_;
};
