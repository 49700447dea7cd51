#pragma once

// Cases that change the application's theme, which is global.

#include "theme/ActiveTheme.h"
#include "theme/Palette.h"
#include "theme/ThemeStore.h"

#include "SpinUntil.h"

namespace testsupport {

// Puts the standard theme, light, back when the case ends, so the next case
// starts from it whatever this one chose.
struct StandardThemeAfter {
    StandardThemeAfter() = default;
    StandardThemeAfter(const StandardThemeAfter&) = delete;
    StandardThemeAfter& operator=(const StandardThemeAfter&) = delete;
    ~StandardThemeAfter() {
        ActiveTheme::setCurrent(Palette::Theme::standard());
        ActiveTheme::setDark(false);
    }
};

// Chooses a red theme colour in the light appearance and waits until the
// store has applied it; false when it never does.
inline bool chooseRedLightTheme(ThemeStore& store) {
    store.setSeed(0xE5484D);
    store.setAppearance(ThemeStore::Appearance::light);
    return waitFor([&] { return !store.applyPending(); });
}

} // namespace testsupport
