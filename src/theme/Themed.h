#pragma once

#include "theme/Palette.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ThemeStore;

// The root of every window that follows the theme: it builds its content
// once with the factory it is given and sets the body text's letter spacing
// on it. After each apply of the theme store it restyles the content in
// place: every colour a view set from the theme (palettes, style sheets,
// icons) takes the new theme's value of the same colour, interface fonts
// take the letter spacing of the new appearance, and everything repaints.
// Widgets, focus, scroll positions, chosen values and rendered images stay;
// previews render again only where the ink colour changed.
class Themed final : public QWidget {
    Q_OBJECT
public:
    // Makes the content; the host takes ownership.
    using Factory = std::function<QWidget*()>;

    explicit Themed(Factory factory, QWidget* parent = nullptr);
    Themed(Factory factory, ThemeStore& store, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // How many restyles ran: one per apply that changed the theme or the appearance.
    int restyles() const { return restyles_; }

    // Restyles the widgets of a tree from one theme and appearance to
    // another (also for windows that live outside a host).
    static void restyle(QWidget* root, const Palette::Theme& from, bool fromDark, const Palette::Theme& to, bool toDark);

signals:
    // After the content was built, once.
    void built(QWidget* content);
    // After each restyle, for views that keep more of the theme than the
    // host can reach.
    void restyled();

private:
    void build();
    void restyle();

    Factory factory_;
    QPointer<QWidget> content_;
    Palette::Theme theme_;
    bool dark_ = false;
    int restyles_ = 0;
};
