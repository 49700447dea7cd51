/*
 * Moves a live widget tree from one theme to another by replacing colours in place instead of
 * rebuilding the widgets. The host builds its content once and remembers the theme and appearance
 * it was built for. When the store signals a new revision, it compares that pair with the active
 * one, walks its tree and then records the new pair. The walk looks up the colours it finds in a
 * table from old token values to new ones, so a colour that matches no token stays. The recorded
 * pair must describe what the widgets show, or the next lookup can miss.
 */
#include "theme/Themed.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Icons.h"
#include "theme/ThemeStore.h"
#include "theme/Typography.h"

#include <QAbstractButton>
#include <QHash>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Where a colour is used: behind things or drawn on them. One colour can
// stand for a background token and a foreground token at once (white paper
// and white letters on the accent), so each use has its own table.
enum class Use { background, foreground };

// Old token colours to new ones, keyed and stored as opaque RGB, so a translucent use of a token
// is found under the same key.
struct ColourMap {
    QHash<QRgb, QRgb> background;
    QHash<QRgb, QRgb> foreground;

    // Keeps the old alpha: a token used at alpha 128 comes back as its new value at alpha 128.
    // Nothing comes back for an unknown colour or for one whose value stays the same, so callers
    // can skip their setters in both cases.
    std::optional<QColor> map(const QColor& colour, Use use) const {
        const QHash<QRgb, QRgb>& table = use == Use::background ? background : foreground;
        const auto found = table.find(colour.rgb() | 0xFF000000u);
        if (found == table.end() || found.value() == (colour.rgb() | 0xFF000000u))
            return std::nullopt;
        QColor mapped = QColor::fromRgb(found.value());
        mapped.setAlpha(colour.alpha());
        return mapped;
    }
};

// Pairs the tokens by position: entry i of the old theme maps to entry i of the new one, each read
// in its own appearance.
ColourMap colourMap(const Palette::Theme& from, bool fromDark, const Palette::Theme& to, bool toDark) {
    // The two orders below refer to these positions, from 0 for the paper to 12 for the
    // placeholder, so a token added or moved here needs both of them changed.
    const auto tokens = [](const Palette::Theme& theme) {
        return std::vector<Palette::Token>{theme.paper,
                                           theme.surface,
                                           theme.selection,
                                           Palette::controlFill(theme),
                                           Palette::focusFill(theme),
                                           Palette::accentWash(theme),
                                           theme.rule,
                                           theme.accent,
                                           theme.review,
                                           theme.ink,
                                           theme.muted,
                                           theme.onAccent,
                                           Palette::placeholder(theme)};
    };
    const std::vector<Palette::Token> old = tokens(from);
    const std::vector<Palette::Token> next = tokens(to);
    const auto value = [](const Palette::Token& token, bool dark) {
        return ActiveTheme::rgb(dark ? token.dark : token.light).rgb();
    };
    // The first token of a colour wins: backgrounds in the order above,
    // foregrounds with the text colours first.
    const std::vector<std::size_t> backgroundOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // With white as both paper (0) and onAccent (11), the background table takes white to the new
    // paper, while here 11 comes before 0 and white goes to the new onAccent.
    const std::vector<std::size_t> foregroundOrder{9, 10, 11, 7, 8, 12, 6, 0, 1, 2, 3, 4, 5};
    ColourMap map;
    for (std::size_t i : backgroundOrder) {
        // QHash::insert replaces the value of an existing key, so without this check the last
        // token of a colour would win.
        if (!map.background.contains(value(old[i], fromDark)))
            map.background.insert(value(old[i], fromDark), value(next[i], toDark));
    }
    for (std::size_t i : foregroundOrder) {
        if (!map.foreground.contains(value(old[i], fromDark)))
            map.foreground.insert(value(old[i], fromDark), value(next[i], toDark));
    }
    return map;
}

Use useOf(QPalette::ColorRole role) {
    switch (role) {
    case QPalette::Window:
    case QPalette::Base:
    case QPalette::AlternateBase:
    case QPalette::Button:
    case QPalette::Highlight:
    case QPalette::ToolTipBase:
    case QPalette::Light:
    case QPalette::Midlight:
    case QPalette::Mid:
    case QPalette::Dark:
    case QPalette::Shadow:
        return Use::background;
    default:
        return Use::foreground;
    }
}

// The colours a widget set on its own palette; roles it shares with its
// parent (already restyled, or given by the window) are inherited ones.
// Windows have the theme store's palette, already the new one.
void restylePalette(QWidget* widget, const ColourMap& map) {
    if (!widget->testAttribute(Qt::WA_SetPalette) || widget->isWindow() || !widget->parentWidget())
        return;
    QPalette palette = widget->palette();
    const QPalette* parent = &widget->parentWidget()->palette();
    bool changed = false;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = QPalette::ColorGroup(g);
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = QPalette::ColorRole(r);
            if (role == QPalette::NoRole || !palette.isBrushSet(group, role))
                continue;
            const QColor colour = palette.color(group, role);
            // An inherited colour is already the new one, and a second lookup could change it
            // again: where white and black swap, a black just made from white would turn back to
            // white.
            if (parent && parent->color(group, role) == colour)
                continue;
            if (const std::optional<QColor> mapped = map.map(colour, useOf(role))) {
                palette.setColor(group, role, *mapped);
                changed = true;
            }
        }
    }
    // setPalette passes the change on to the children, so it is called once for all roles and only
    // when one of them changed.
    if (changed)
        widget->setPalette(palette);
}

// Colours in a style sheet: a "color" takes the foreground table, every
// other property (backgrounds, borders) the background one.
QString restyleSheet(const QString& sheet, const ColourMap& map) {
    // Matches a name, a colon and the text up to the next semicolon or brace. A selector such as
    // QPushButton:hover matches too, but its value holds no hex colour and is copied as it is.
    static const QRegularExpression property(QStringLiteral("([a-zA-Z-]+)\\s*:([^;{}]*)"));
    // An eight-digit colour has no word boundary after its sixth digit, so it is left alone, as
    // are three-digit and named colours.
    static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{6}\\b"));
    QString result;
    qsizetype last = 0;
    auto matches = property.globalMatch(sheet);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // The name is compared whole, so "background-color" does not count as "color".
        const Use use = match.captured(1).compare(QStringLiteral("color"), Qt::CaseInsensitive) == 0 ? Use::foreground
                                                                                                    : Use::background;
        QString value = match.captured(2);
        qsizetype from = 0;
        QRegularExpressionMatch colour;
        while ((colour = hex.match(value, from)).hasMatch()) {
            QString replacement = colour.captured(0);
            if (const std::optional<QColor> mapped = map.map(QColor(colour.captured(0)), use))
                replacement = mapped->name();
            value.replace(colour.capturedStart(0), colour.capturedLength(0), replacement);
            // Going on behind the replacement keeps a new colour from being looked up again as an
            // old one, and moves the search forward when nothing was replaced.
            from = colour.capturedStart(0) + replacement.size();
        }
        // The text since the previous value is copied unchanged, so selectors, spacing and
        // punctuation survive.
        result += sheet.mid(last, match.capturedStart(2) - last) + value;
        last = match.capturedEnd(2);
    }
    result += sheet.mid(last);
    return result;
}

// Interface fonts carry the letter spacing of their size in an appearance.
void restyleFont(QWidget* widget, bool fromDark, bool toDark) {
    if (fromDark == toDark || !widget->testAttribute(Qt::WA_SetFont))
        return;
    QFont font = widget->font();
    const int size = font.pixelSize();
    // pixelSize() is -1 for a font set in points, which gives no size to look up.
    if (size <= 0 || font.letterSpacingType() != QFont::AbsoluteSpacing)
        return;
    // Letter spacing is kept in 64ths of a pixel.
    if (std::abs(font.letterSpacing() - Tracking::points(size, fromDark)) > 1.0 / 64)
        return;
    // Only a font that had the old appearance's spacing gets here: at 11 pixels, 0.11 in light
    // becomes 0.22 in dark. A spacing chosen by hand is kept.
    Typography::applyTracking(font, size, toDark);
    widget->setFont(font);
}

} // namespace

Themed::Themed(Factory factory, QWidget* parent) : Themed(std::move(factory), ThemeStore::shared(), parent) {}

Themed::Themed(Factory factory, ThemeStore& store, QWidget* parent) : QWidget(parent), factory_(std::move(factory)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The empty qOverload picks the member without parameters; the static restyle has the same
    // name.
    connect(&store, &ThemeStore::revisionChanged, this, qOverload<>(&Themed::restyle));
    // Runs the factory, so the content exists when the constructor returns; the layout it is added
    // to must be there first.
    build();
}

void Themed::build() {
    // Recorded with the build, as the old side of the next restyle's colour table.
    theme_ = ActiveTheme::current();
    dark_ = ActiveTheme::isDark();
    // Content that sets no font of its own inherits this one.
    setFont(Typography::uiFont(TextStyle::body, dark_));
    content_ = factory_();
    // A factory may give null; the host then stays empty but still restyles itself.
    if (content_) {
        content_->setParent(this);
        layout()->addWidget(content_);
        content_->show();
    }
    emit built(content_);
}

void Themed::restyle() {
    const Palette::Theme theme = ActiveTheme::current();
    const bool dark = ActiveTheme::isDark();
    // A revision that changes neither leaves the widgets and the count alone.
    if (theme == theme_ && dark == dark_)
        return;
    // Holds back painting, so no half-restyled state shows.
    setUpdatesEnabled(false);
    // The walk below finds the new spacing already on the host (0.13 pixels instead of 0 for body
    // text going dark), so restyleFont leaves it.
    setFont(Typography::uiFont(TextStyle::body, dark));
    restyle(this, theme_, dark_, theme, dark);
    // Replaced only after the walk, which needs the old pair, and before restyled() is emitted.
    theme_ = theme;
    dark_ = dark;
    ++restyles_;
    setUpdatesEnabled(true);
    emit restyled();
    update();
}

void Themed::restyle(QWidget* root, const Palette::Theme& from, bool fromDark, const Palette::Theme& to, bool toDark) {
    const ColourMap map = colourMap(from, fromDark, to, toDark);
    QList<QWidget*> widgets{root};
    // Parents come before their children, so a child can tell the roles it
    // inherits from the ones it set.
    widgets.append(root->findChildren<QWidget*>());
    for (QWidget* widget : widgets) {
        restylePalette(widget, map);
        if (!widget->styleSheet().isEmpty()) {
            const QString sheet = restyleSheet(widget->styleSheet(), map);
            // Setting a style sheet makes Qt polish the widget again, so an unchanged one is not
            // set.
            if (sheet != widget->styleSheet())
                widget->setStyleSheet(sheet);
        }
        restyleFont(widget, fromDark, toDark);
        // These widgets hold their colours outside palette and style sheet, so they are read and
        // set through their own accessors.
        if (auto* icon = dynamic_cast<IconView*>(widget)) {
            if (const std::optional<QColor> mapped = map.map(icon->colour(), Use::foreground))
                icon->setColour(*mapped);
        }
        if (auto* bar = dynamic_cast<IconButton*>(widget)) {
            if (const std::optional<QColor> mapped = map.map(bar->iconColour(), Use::foreground))
                bar->setIconColour(*mapped);
            // The fill is optional and lies behind the icon, hence the background table.
            if (bar->fill()) {
                if (const std::optional<QColor> mapped = map.map(*bar->fill(), Use::background))
                    bar->setFill(*mapped);
            }
        }
        // A button's icon is already drawn in its colour, so it is made again from the name,
        // colour and side kept as properties; a button without a name or colour is skipped.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const QVariant name = button->property(Icons::iconNameProperty);
            const QVariant colour = button->property(Icons::iconColourProperty);
            if (name.isValid() && colour.isValid()) {
                if (const std::optional<QColor> mapped = map.map(colour.value<QColor>(), Use::foreground))
                    Icons::setIcon(button, name.toString(), *mapped, button->property(Icons::iconSideProperty).toInt());
            }
        }
        widget->update();
    }
}
