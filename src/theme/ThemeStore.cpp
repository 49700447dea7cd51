/*
 * Turns the saved seed, tint and appearance into the active theme and the palette that windows
 * carry. A setter changes its member, saves and restarts a single-shot timer; when that fires,
 * apply rebuilds the theme, replaces the active one if it differs, repaints the windows and raises
 * the revision. The constructor puts the theme into effect directly, with no save, signal or wait.
 * The event filter on the application object sends desktop palette changes through the same timer
 * and hands new windows the palette built last.
 */
#include "theme/ThemeStore.h"

#include "theme/ActiveTheme.h"
#include "theme/ThemeStyle.h"
#include "paths/AppPaths.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QToolTip>
#include <QWidget>

#include <cmath>

namespace {

// An integer stored under the key, cut to its low 32 bits; none for anything
// that is not an integer.
std::optional<Palette::Packed> storedSeed(const UserDefaults& defaults) {
    const QVariant value = defaults.value(ThemeStore::seedKey);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return Palette::Packed(value.toULongLong() & 0xFFFFFFFFull);
    case QMetaType::Double: {
        // JSON keeps no separate integer type: a whole number counts.
        const double number = value.toDouble();
        // Casting a double outside the range of qint64 is undefined, so the size is tested first;
        // 9.2e18 lies just under 2^63. 16777215.0 passes and gives 0xFFFFFF, while 0.5, infinity
        // and NaN give none.
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 9.2e18)
            return Palette::Packed(quint64(qint64(number)) & 0xFFFFFFFFull);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QString ThemeStore::toString(Appearance appearance) {
    switch (appearance) {
    case Appearance::system: return QStringLiteral("System");
    case Appearance::light: return QStringLiteral("Light");
    case Appearance::dark: return QStringLiteral("Dark");
    }
    return QStringLiteral("System");
}

// Compares with the output of toString, so both directions share one spelling. The match is
// case-sensitive: "dark" gives none.
std::optional<ThemeStore::Appearance> ThemeStore::appearanceFromString(const QString& text) {
    for (const Appearance a : {Appearance::system, Appearance::light, Appearance::dark})
        if (toString(a) == text)
            return a;
    return std::nullopt;
}

ThemeStore& ThemeStore::shared() {
    // Made once and never released: windows may still read it while the
    // application shuts down.
    static ThemeStore* store = new ThemeStore(AppPaths::defaults());
    return *store;
}

ThemeStore::ThemeStore(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    const Palette::Choice choice = Palette::Choice::fromStored(
        storedSeed(defaults_), defaults_.stringValue(tintKey), defaults_.stringValue(appearanceKey));
    // The members are set directly because the setters would save and schedule an apply.
    seed_ = choice.seed;
    tint_ = choice.tint;
    // Only the exact words count: anything but "System" and "Dark" is light.
    if (choice.appearance == QStringLiteral("System"))
        appearance_ = Appearance::system;
    else if (choice.appearance == QStringLiteral("Dark"))
        appearance_ = Appearance::dark;
    else
        appearance_ = Appearance::light;

    // Must come before applyAppearance, which builds the window palette from the current active
    // theme.
    ActiveTheme::setCurrent(theme());
    applyAppearance();

    timer_.setSingleShot(true);
    timer_.setInterval(applyDelayMilliseconds);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ThemeStore::apply);
    // A change of the desktop's palette (its accent or its light or dark
    // look) reaches the application object; new windows are painted as
    // they are first polished.
    if (qApp)
        qApp->installEventFilter(this);
}

ThemeStore::~ThemeStore() {
    if (qApp)
        qApp->removeEventFilter(this);
}

void ThemeStore::setSeed(std::optional<Palette::Packed> seed) {
    // Sent before the assignment, so a listener can still read the old seed.
    emit aboutToChange();
    seed_ = seed;
    written();
}

void ThemeStore::setTint(Palette::Tint tint) {
    emit aboutToChange();
    tint_ = tint;
    written();
}

void ThemeStore::setAppearance(Appearance appearance) {
    emit aboutToChange();
    appearance_ = appearance;
    written();
}

// The shared tail of the three setters. When choiceChanged goes out, the choice is already saved
// but the active theme is still the previous one until the timer fires.
void ThemeStore::written() {
    save();
    scheduleApply();
    emit choiceChanged();
}

// The tint counts only with a seed; without one the theme follows from the desktop accent alone.
Palette::Theme ThemeStore::theme() const {
    if (!seed_)
        return Palette::systemTheme(systemAccent());
    return Palette::theme(*seed_, tint_);
}

void ThemeStore::choose(Palette::Packed seed) {
    setSeed(seed);
    if (!Palette::isUntinted(seed))
        return;
    // Black has lightness 0 and turns the appearance dark, white has 1 and turns it light. A
    // middle grey such as 0x808080, at about 0.5, leaves the appearance as it was.
    const double lightness = Palette::hsl(seed).lightness;
    if (lightness < 0.15)
        setAppearance(Appearance::dark);
    else if (lightness > 0.85)
        setAppearance(Appearance::light);
}

void ThemeStore::reset() {
    // Three setters mean three saves and three choiceChanged signals, but still one apply, since
    // each restarts the timer.
    const Palette::Choice standard = Palette::Choice::defaultChoice();
    setSeed(standard.seed);
    setTint(standard.tint);
    setAppearance(Appearance::system);
}

// Having no seed is stored as a missing key, because every number, 0 for black included, could be
// a seed.
void ThemeStore::save() {
    if (seed_)
        defaults_.setValue(seedKey, qint64(*seed_));
    else
        defaults_.remove(seedKey);
    defaults_.setValue(tintKey, Palette::toString(tint_));
    defaults_.setValue(appearanceKey, toString(appearance_));
}

void ThemeStore::scheduleApply() {
    timer_.start(); // a waiting apply starts its wait again
}

void ThemeStore::apply() {
    const Palette::Theme next = theme();
    // A change of appearance alone usually gives an equal theme, which already holds light and
    // dark values. The replacement callback is then skipped, but the windows are still repainted
    // and the revision still rises.
    if (!(next == ActiveTheme::current())) {
        ActiveTheme::setCurrent(next);
        if (themeReplaced_)
            themeReplaced_();
    }
    applyAppearance();
    emit aboutToChange();
    ++revision_;
    emit revisionChanged(revision_);
}

bool ThemeStore::desktopIsDark() {
    if (!qGuiApp)
        return false;
    // Reads the application palette, so this holds only while that palette stays the desktop's
    // own.
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

Palette::Packed ThemeStore::systemAccent() {
    if (!qGuiApp)
        return Palette::Theme::standard().accent.light;
    const QColor accent = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight).toRgb();
    if (!accent.isValid())
        return Palette::Theme::standard().accent.light;
    return Palette::pack(accent.redF(), accent.greenF(), accent.blueF());
}

bool ThemeStore::drawsDark() const {
    switch (appearance_) {
    case Appearance::dark: return true;
    case Appearance::light: return false;
    case Appearance::system: return desktopIsDark();
    }
    return false;
}

void ThemeStore::applyAppearance() {
    if (!qApp)
        return;
    // The order matters: the palette is built from the dark flag set here, and paintWindows hands
    // out the palette stored next.
    ActiveTheme::setDark(drawsDark());
    windowPalette_ = ActiveTheme::widgetPalette(ActiveTheme::current(), ActiveTheme::isDark());
    ThemeStyle::install();
    paintWindows();
}

void ThemeStore::paintWindows() {
    // The application's own palette stays the desktop's, so that the
    // desktop's accent and look can be read and followed; every window of
    // ours carries the theme's palette instead.
    if (!qobject_cast<QApplication*>(qApp))
        return;
    QToolTip::setPalette(windowPalette_);
    // Only windows are set; their child widgets inherit the palette from them.
    for (QWidget* window : QApplication::topLevelWidgets())
        window->setPalette(windowPalette_);
}

bool ThemeStore::eventFilter(QObject* watched, QEvent* event) {
    // Filtering on the application shows the events of its other objects too, so the receiver is
    // compared to react only to the application's own notice.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp) {
        scheduleApply();
    } else if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // A window created after the last apply was not in paintWindows' list and gets the stored
        // palette here.
        if (widget->isWindow())
            widget->setPalette(windowPalette_);
    }
    return QObject::eventFilter(watched, event);
}
