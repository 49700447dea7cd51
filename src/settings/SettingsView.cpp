/*
 * Builds the Settings window as a column of titled sections and keeps its controls in step with
 * the theme store, the model and the login item. A control's handler writes to one of these; the
 * page is then redrawn by the refresh methods, which run on the store's and the model's signals or
 * on changes of the Local values. The constructor makes the widgets first, then connects the
 * observers, then fills in the first state, since the refresh methods use the widgets without
 * checking them. Layout changes in the form lead to a new measurement, which sets the height of
 * the scroll area and with it the window.
 */
#include "settings/SettingsView.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/ThemeStore.h"
#include "browser/ViewParts.h"
#include "catalog/GoogleFonts.h"
#include "model/AppModel.h"
#include "paths/AppPaths.h"
#include "platform/Failure.h"
#include "records/Features.h"
#include "settings/LinkViews.h"
#include "settings/SettingsRules.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

namespace {

// The card of one section of the form: rows one above the other with a line
// between them.
class SectionBox final : public Card {
public:
    explicit SectionBox(QWidget* parent) : Card(parent) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(14, 10, 14, 10);
        layout_->setSpacing(10);
    }
    // The divider goes in before each row but the first, so three rows make five layout items and
    // no line stands at the top or bottom edge.
    void addRow(QWidget* row) {
        if (layout_->count() > 0)
            layout_->addWidget(ViewParts::divider(this));
        layout_->addWidget(row);
    }

private:
    QVBoxLayout* layout_;
};

// A layout on a widget starts with the style's margins. They are cleared here because these
// columns are nested, and each level would indent its content further.
QVBoxLayout* bareColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* bareRow(QWidget* widget) {
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

// The indexes of the pickers' options.
int tintIndex(Palette::Tint tint) {
    // The position in allTints is also the position of the label in the picker, as lookRows fills
    // it from the same array. A tint not in the array gives -1.
    for (std::size_t i = 0; i < Palette::allTints.size(); ++i)
        if (Palette::allTints[i] == tint)
            return int(i);
    return -1;
}

// The order of the segments in the appearance picker. Labels, appearanceIndex and the picker's
// setter all go by this array, so reordering it moves all three together.
constexpr std::array<ThemeStore::Appearance, 3> appearances{ThemeStore::Appearance::system,
                                                              ThemeStore::Appearance::light,
                                                              ThemeStore::Appearance::dark};

int appearanceIndex(ThemeStore::Appearance appearance) {
    for (std::size_t i = 0; i < appearances.size(); ++i)
        if (appearances[i] == appearance)
            return int(i);
    return -1;
}

} // namespace

// The callables are given in the order state, set, openSettings. The view tests each one before
// calling it, so another service may leave some empty; without a state function the login item
// counts as off.
LoginItemService LoginItemService::system() {
    return LoginItemService{
        [] { return LaunchAtLogin::state(); },
        [](bool on) { LaunchAtLogin::set(on); },
        // Desktops start autostart entries without asking; the folder that
        // holds the entry is the nearest thing to a login items pane.
        [] { QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(LaunchAtLogin::entryPath()).absolutePath())); },
    };
}

SettingsView::SettingsView(AppModel& model, QWidget* parent)
    : SettingsView(model, ThemeStore::shared(), LoginItemService::system(), parent) {}

// The parameter login is moved from at once, so everything after reads login_. Members are
// initialized in the order of their declaration, which means login_ has to be declared ahead of
// loginState_.
SettingsView::SettingsView(AppModel& model, ThemeStore& store, LoginItemService login, QWidget* parent)
    : QWidget(parent), model_(model), store_(store), login_(std::move(login)),
      skipDuplicates_(this, AppPaths::skipDuplicatesByName(model.defaults())),
      backgroundSpecimens_(this, AppPaths::backgroundSpecimens(model.defaults())),
      loginState_(this, login_.state ? login_.state() : LaunchAtLogin::State::off), loginError_(this, std::nullopt),
      contentHeight_(this, 0) {
    setWindowTitle(QStringLiteral("Settings"));
    setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));

    form_ = new QWidget;
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);

    const auto add = [column](QWidget* widget) { column->addWidget(widget); };

    // 1. Theme color
    add(section(QStringLiteral("Theme color"), {themeColourRows(form_)}, {}));
    // 2. Look
    QWidget* appearanceRow = nullptr;
    // Hands back the tint row and writes the other row to appearanceRow, so it has to run before
    // the list below reads that pointer.
    QWidget* tint = lookRows(form_, &appearanceRow);
    add(section(QStringLiteral("Look"), {tint, appearanceRow}, {}));
    // 3. Preview
    add(section(QStringLiteral("Preview"), {previewRow(form_)}, SettingsRules::previewFooter));
    // 4. General
    add(section(QStringLiteral("General"), generalRows(form_), SettingsRules::generalFooter));
    // 5. Watched Folders
    add(section(QStringLiteral("Watched Folders"), folderSectionRows(form_), SettingsRules::watchedFoldersFooter));
    // 6. Suggestions, only in builds that have them
    if (Features::suggestions()) {
        // specimensSwitch_ is assigned in this branch alone, so it does not point to a switch made
        // here when the feature is off.
        QWidget* specimens = switchRow(QStringLiteral("Download previews in the background"), backgroundSpecimens_,
                                       [this](bool on) { AppPaths::setBackgroundSpecimens(on, model_.defaults()); },
                                       &specimensSwitch_);
        add(section(QStringLiteral("Suggestions"), {specimens},
                    SettingsRules::suggestionsFooter(GoogleFonts::endpoints(model_.defaults()).fileHost)));
    }
    // 7. On Import
    {
        QWidget* skip = switchRow(QStringLiteral("Skip Duplicates"), skipDuplicates_,
                                  [this](bool on) { AppPaths::setSkipDuplicatesByName(on, model_.defaults()); },
                                  &skipSwitch_);
        add(section(QStringLiteral("On Import"), {skip}, SettingsRules::onImportFooter));
    }
    // 9. Acknowledgements
    {
        acknowledgements_ = text(SettingsRules::acknowledgements(), TextStyle::body, Tone::ink, form_);
        acknowledgements_->setWordWrap(true);
        add(section(QStringLiteral("Acknowledgements"), {acknowledgements_}, {}));
    }
    // 10. Back to the system theme
    {
        auto* last = new QWidget(form_);
        auto* layout = bareRow(last);
        layout->setContentsMargins(0, 8, 0, 0);
        layout->addStretch(1);
        matchSystem_ = new QPushButton(QStringLiteral("Match System Theme"), last);
        // Keeps Enter from pressing the button if the view stands in a dialog. The other push
        // buttons here are set the same way.
        matchSystem_->setAutoDefault(false);
        layout->addWidget(matchSystem_);
        // Changes just the store. The controls on this page are brought up to date by refreshTheme
        // when the store signals choiceChanged.
        connect(matchSystem_, &QPushButton::clicked, this, [this] { store_.reset(); });
        add(last);
    }
    column->addStretch(1);

    scroll_ = new ScreenCappedScroll(form_, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Ties the window to the size hint of its content: it cannot be resized by hand, and it
    // follows when the scroll area's hint changes with the measured height.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(scroll_);
    contentHeight_.observe([this](const double& height) { scroll_->setContentHeight(height); });
    form_->installEventFilter(this);

    // Both observers lead to refreshLogin, which redraws from the two values together. It needs
    // the switch, the approval row and the error label, so generalRows must have run by now.
    loginState_.observe([this](const LaunchAtLogin::State&) { refreshLogin(); });
    loginError_.observe([this](const std::optional<QString>&) { refreshLogin(); });

    // The two signals have separate work: choiceChanged updates selection, pickers and previews,
    // while revisionChanged gives the labels the fonts and colours of the theme now in effect.
    connect(&store_, &ThemeStore::choiceChanged, this, &SettingsView::refreshTheme);
    connect(&store_, &ThemeStore::revisionChanged, this, &SettingsView::restyle);
    // Folder rows are rebuilt just when one of the two lists changes. A change of the root or of
    // the link progress affects no more than which buttons are enabled, so the rows stay in place
    // during a refresh.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        switch (property) {
        case ModelProperty::extraRoots:
        case ModelProperty::linkedLibraries:
            rebuildFolderRows();
            refreshFolderButtons();
            break;
        case ModelProperty::root:
        case ModelProperty::linkProgress: refreshFolderButtons(); break;
        default: break;
        }
    });

    // The signals connected above report later changes, so the first state is filled in by direct
    // calls. measure comes last because the calls before it add rows and show or hide others,
    // which alters the height.
    rebuildFolderRows();
    refreshFolderButtons();
    refreshLogin();
    refreshTheme();
    measure();
}

SettingsView::~SettingsView() = default;

namespace {

// The tone arrives as a number, cast from Tone by text and restyle: 0 must be ink and 1 muted, and
// anything else takes the review colour. Reordering Tone's enumerators would recolour the labels.
void styleLabel(QLabel* label, TextStyle style, int tone, bool dark) {
    label->setFont(Typography::uiFont(style, dark));
    switch (tone) {
    case 0: ViewParts::setTextColour(label, ActiveTheme::ink()); break;
    case 1: ViewParts::setTextColour(label, ActiveTheme::muted()); break;
    default: ViewParts::setTextColour(label, ActiveTheme::review()); break;
    }
}

} // namespace

// Creates a label and records it with its style and tone in styled_, the list restyle walks. A
// label made without this method would keep its old font and colour after a theme change. Plain
// text matters for content such as error messages, which is shown literally.
QLabel* SettingsView::text(const QString& content, TextStyle style, Tone tone, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    styled_.emplace_back(label, std::make_pair(style, tone));
    styleLabel(label, style, int(tone), ActiveTheme::isDark());
    return label;
}

// After the theme was put into effect: labels take its colours and the
// letter spacing of its appearance.
void SettingsView::restyle() {
    const bool dark = ActiveTheme::isDark();
    // The font of the view passes down to children that set none of their own; the labels have
    // their own and are redone one by one below.
    setFont(Typography::uiFont(TextStyle::body, dark));
    for (const auto& [label, look] : styled_)
        if (label)
            styleLabel(label, look.first, int(look.second), dark);
    update();
}

// Makes a row with a title and a switch tied to a Local value. The mirror is captured by reference
// and must outlive the switch, which holds for the members passed in here. The new switch is also
// written to made, which must not be null.
QWidget* SettingsView::switchRow(const QString& title, Local<bool>& mirror, std::function<void(bool)> store,
                                 MiniSwitch** made) {
    QWidget* line = row(form_);
    auto* layout = bareRow(line);
    layout->addWidget(text(title, TextStyle::body, Tone::ink, line));
    layout->addStretch(1);
    auto* control = new MiniSwitch(line);
    control->setAccessibleName(title);
    control->setChecked(mirror.get());
    layout->addWidget(control);
    // The mirror first, so the switch redraws at once, then the setting.
    connect(control, &QAbstractButton::clicked, this, [&mirror, store = std::move(store)](bool on) {
        mirror.set(on);
        store(on);
    });
    // setChecked does not emit clicked, so a change coming from the mirror moves the switch
    // without storing the setting again.
    mirror.observe([control](const bool& on) { control->setChecked(on); });
    *made = control;
    return line;
}

QWidget* SettingsView::row(QWidget* parent) {
    auto* widget = new QWidget(parent);
    // With Minimum the height hint is the least height a row can have, so a row may grow but is
    // not squeezed.
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return widget;
}

// Puts header, card and footer one above the other. An empty header or footer gets no label, and a
// null row is skipped. Each header is also added to headers_, so sectionHeaders lists them in the
// order the sections were made.
QWidget* SettingsView::section(const QString& header, const std::vector<QWidget*>& rows, const QString& footer) {
    auto* widget = new QWidget(form_);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 14);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        headers_ << header;
        QLabel* title = text(header, TextStyle::headline, Tone::ink, widget);
        title->setAccessibleName(header);
        title->setContentsMargins(4, 0, 0, 0);
        layout->addWidget(title);
    }
    auto* box = new SectionBox(widget);
    // The rows come in as children of the form; adding them to the card's layout makes them
    // children of the card.
    for (QWidget* row : rows)
        if (row)
            box->addRow(row);
    layout->addWidget(box);
    if (!footer.isEmpty()) {
        QLabel* note = text(footer, TextStyle::callout, Tone::muted, widget);
        note->setWordWrap(true);
        note->setContentsMargins(4, 0, 4, 0);
        layout->addWidget(note);
    }
    return widget;
}

QWidget* SettingsView::themeColourRows(QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* layout = bareColumn(widget, 12);

    auto* gridHolder = new QWidget(widget);
    auto* grid = new QGridLayout(gridHolder);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(SettingsRules::swatchColumnSpacing);
    grid->setVerticalSpacing(SettingsRules::swatchRowSpacing);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The next index is the number of swatches so far, which fills the grid row by row: with seven
    // columns, index 9 lands in row 1, column 2. The order in swatches_ must match the numbers
    // selectedSwatch returns, so "System" has to be added first and the presets in their own
    // order.
    const auto addSwatch = [&](const QString& name, Palette::Packed colour, std::function<void()> action) {
        const int index = int(swatches_.size());
        auto* swatch = new ThemeSwatch(name, colour, false, std::move(action), gridHolder);
        grid->addWidget(swatch, index / SettingsRules::swatchColumns, index % SettingsRules::swatchColumns);
        swatches_.push_back(swatch);
    };
    addSwatch(QStringLiteral("System"), ThemeStore::systemAccent(), [this] { store_.setSeed(std::nullopt); });
    for (const Palette::Preset& preset : Palette::presets()) {
        // Copied so that the click handler keeps the value and not a reference to the loop's
        // variable.
        const Palette::Packed seed = preset.seed;
        addSwatch(preset.name, seed, [this, seed] { store_.choose(seed); });
    }
    // Sets the width for all seven columns, used or not, so the swatches keep their raster. The
    // columns together take at least 7 × 64 + 6 × 12 = 520.
    for (int c = 0; c < SettingsRules::swatchColumns; ++c)
        grid->setColumnMinimumWidth(c, SettingsRules::swatchColumnWidth);
    layout->addWidget(gridHolder);

    auto* custom = new QWidget(widget);
    auto* customColumn = bareColumn(custom, 10);
    customColumn->setContentsMargins(0, 2, 0, 2);
    auto* top = new QWidget(custom);
    auto* topRow = bareRow(top);
    topRow->addWidget(text(QStringLiteral("Custom color"), TextStyle::body, Tone::ink, top));
    topRow->addStretch(1);
    customNote_ = text(SettingsRules::customNote, TextStyle::callout, Tone::muted, top);
    topRow->addWidget(customNote_);
    customColumn->addWidget(top);
    // The bar starts from the current seed and reports a picked colour to the store; refreshTheme
    // passes later seeds back to it.
    spectrum_ = new SpectrumBar(store_.seed(), [this](Palette::Packed colour) { store_.choose(colour); }, custom);
    customColumn->addWidget(spectrum_);
    layout->addWidget(custom);
    return widget;
}

// The tint row holds both an explanation and a picker, and refreshTheme shows one of the two. The
// appearance row goes out through the pointer, which must not be null.
QWidget* SettingsView::lookRows(QWidget* parent, QWidget** appearanceRow) {
    tintRow_ = row(parent);
    tintRow_->setAccessibleName(QStringLiteral("Background tint"));
    tintRow_->setToolTip(SettingsRules::tintHelp);
    auto* tintLayout = bareRow(tintRow_);
    tintLabel_ = text(QStringLiteral("Background tint"), TextStyle::body, Tone::ink, tintRow_);
    tintLayout->addWidget(tintLabel_);
    tintLayout->addStretch(1);
    tintExplanation_ = text(QString(), TextStyle::body, Tone::muted, tintRow_);
    tintExplanation_->setWordWrap(true);
    tintExplanation_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tintExplanation_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With the picker hidden, the explanation gets three parts of the spare width to the blank's
    // one, which leaves it room to wrap.
    tintLayout->addWidget(tintExplanation_, 3);
    QStringList tintLabels;
    for (const Palette::Tint tint : Palette::allTints)
        tintLabels << Palette::toString(tint);
    tintPicker_ = new ThemedSegments(
        tintLabels,
        Binding<int>{[this] { return tintIndex(store_.tint()); },
                     [this](int index) {
                         // Lets through just positions inside allTints. Without the check, -1
                         // would turn into a huge index in the cast below.
                         if (index >= 0 && index < int(Palette::allTints.size()))
                             store_.setTint(Palette::allTints[std::size_t(index)]);
                     }},
        tintRow_);
    tintLayout->addWidget(tintPicker_);

    auto* appearance = row(parent);
    appearance->setAccessibleName(QStringLiteral("Appearance"));
    auto* appearanceLayout = bareRow(appearance);
    appearanceLayout->addWidget(text(QStringLiteral("Appearance"), TextStyle::body, Tone::ink, appearance));
    appearanceLayout->addStretch(1);
    QStringList appearanceLabels;
    for (const ThemeStore::Appearance a : appearances)
        appearanceLabels << ThemeStore::toString(a);
    appearancePicker_ = new ThemedSegments(
        appearanceLabels,
        Binding<int>{[this] { return appearanceIndex(store_.appearance()); },
                     [this](int index) {
                         // The same range check as for the tints, against the three appearances.
                         if (index >= 0 && index < int(appearances.size()))
                             store_.setAppearance(appearances[std::size_t(index)]);
                     }},
        appearance);
    appearanceLayout->addWidget(appearancePicker_);
    *appearanceRow = appearance;
    return tintRow_;
}

QWidget* SettingsView::previewRow(QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* layout = bareRow(widget);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    const Palette::Theme theme = store_.theme();
    // The light preview stands left and the dark one right, at equal widths. Both draw the same
    // theme, and refreshTheme hands them a new one later.
    for (const bool dark : {false, true}) {
        auto* preview = new ThemePreview(theme, dark, widget);
        layout->addWidget(preview, 1);
        previews_.push_back(preview);
    }
    return widget;
}

// Returns a single widget holding the switch, the approval note and the error text. As they form
// one row, the card draws no divider between them, even when the lower two appear.
std::vector<QWidget*> SettingsView::generalRows(QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* column = bareColumn(widget, 8);

    auto* switchRow = new QWidget(widget);
    auto* switchLayout = bareRow(switchRow);
    const QString title = QStringLiteral("Open Kestova when I log in");
    switchLayout->addWidget(text(title, TextStyle::body, Tone::ink, switchRow));
    switchLayout->addStretch(1);
    loginSwitch_ = new MiniSwitch(switchRow);
    loginSwitch_->setAccessibleName(title);
    switchLayout->addWidget(loginSwitch_);
    // The switch has already turned when clicked arrives. flipLogin tries to apply the change, and
    // refreshLogin then sets the switch from the login state.
    connect(loginSwitch_, &QAbstractButton::clicked, this, &SettingsView::flipLogin);
    column->addWidget(switchRow);

    approvalRow_ = new QWidget(widget);
    auto* approvalLayout = bareRow(approvalRow_);
    approvalLayout->addWidget(text(SettingsRules::approvalNote, TextStyle::callout, Tone::muted, approvalRow_));
    approvalLayout->addStretch(1);
    auto* open = new QPushButton(QStringLiteral("Open Login Items"), approvalRow_);
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [this] {
        if (login_.openSettings)
            login_.openSettings();
    });
    approvalLayout->addWidget(open);
    column->addWidget(approvalRow_);

    loginErrorLabel_ = text(QString(), TextStyle::callout, Tone::review, widget);
    loginErrorLabel_->setWordWrap(true);
    column->addWidget(loginErrorLabel_);
    return {widget};
}

std::vector<QWidget*> SettingsView::folderSectionRows(QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* column = bareColumn(widget, 10);

    noFolders_ = text(SettingsRules::noWatchedFolders, TextStyle::body, Tone::muted, widget);
    column->addWidget(noFolders_);
    auto* list = new QWidget(widget);
    // The list has a widget and layout of its own so that rebuildFolderRows can empty it without
    // touching the note above or the progress and buttons below.
    folderList_ = bareColumn(list, 10);
    column->addWidget(list);
    column->addWidget(new LinkProgressView(model_, LinkProgressView::Style::row, widget));

    // The buttons share a parent so that refreshFolderButtons can turn all three off at once.
    folderButtons_ = new QWidget(widget);
    auto* buttons = bareRow(folderButtons_);
    watch_ = new QPushButton(QStringLiteral("Watch Another Folder…"), folderButtons_);
    addLink_ = new QPushButton(QStringLiteral("Add from a Link…"), folderButtons_);
    refreshLinks_ = new QPushButton(QStringLiteral("Refresh Linked Libraries"), folderButtons_);
    for (QPushButton* button : {watch_, addLink_, refreshLinks_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    connect(watch_, &QPushButton::clicked, this, [this] { model_.addWatchedFolder(); });
    connect(addLink_, &QPushButton::clicked, this, [this] { model_.showLinkSheet.set(true); });
    connect(refreshLinks_, &QPushButton::clicked, this, [this] { model_.refreshLinks(std::nullopt); });
    column->addWidget(folderButtons_);
    return {widget};
}

// Returns the rows as they stand in the layout: watched folders first, then linked libraries.
QList<QWidget*> SettingsView::folderRows() const {
    QList<QWidget*> rows;
    for (int i = 0; i < folderList_->count(); ++i)
        if (QWidget* widget = folderList_->itemAt(i)->widget())
            rows << widget;
    return rows;
}

void SettingsView::rebuildFolderRows() {
    QWidget* list = folderList_->parentWidget();
    // takeAt returns null once the layout is empty, which ends the loop. Deleting an item does not
    // delete its widget, so the widget is dealt with separately. deleteLater is needed because the
    // rebuild can be set off by a click on "Stop Watching" in one of these rows, whose button must
    // live until its signal has returned.
    while (QLayoutItem* item = folderList_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const QStringList folders = model_.extraRoots();
    // Goes by the watched folders alone, so the note can stand above rows of linked libraries.
    noFolders_->setVisible(folders.isEmpty());
    for (const QString& folder : folders) {
        auto* line = new QWidget(list);
        auto* layout = bareRow(line);
        auto* path = new MiddleCutLabel(line);
        // The label shows the shortened path, while the tooltip and the accessible name keep the
        // full one.
        path->setText(AppPaths::abbreviateHome(folder, QDir::homePath()));
        path->setToolTip(folder);
        layout->addWidget(path, 1);
        auto* stop = new QPushButton(QStringLiteral("Stop Watching"), line);
        stop->setAutoDefault(false);
        // The folder is captured by value, since the click comes long after the loop and its list
        // are gone.
        connect(stop, &QPushButton::clicked, this, [this, folder] { model_.stopWatching(folder); });
        layout->addWidget(stop);
        line->setAccessibleName(folder);
        folderList_->addWidget(line);
    }
    for (const LibrarySource::Manifest& manifest : model_.linkedLibraries()) {
        auto* source = new LibrarySourceRow(model_, manifest, list);
        source->setObjectName(LibrarySource::folderName(manifest.link));
        folderList_->addWidget(source);
    }
}

void SettingsView::refreshFolderButtons() {
    // Disabling the parent disables the buttons inside it, whatever their own setting. So without
    // a root "Refresh Linked Libraries" stays off even if the rule below allows it.
    folderButtons_->setEnabled(model_.root().has_value());
    refreshLinks_->setEnabled(
        SettingsRules::refreshLinksEnabled(!model_.linkedLibraries().empty(), model_.linkProgress().has_value()));
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimized window. Just
    // a show made by the program counts as opening the page anew.
    if (!event->spontaneous())
        appear();
}

// Reads the login state again, as it can be changed outside the program while the window is
// closed, and drops an error left from an earlier attempt.
void SettingsView::appear() {
    loginState_.set(login_.state ? login_.state() : LaunchAtLogin::State::off);
    loginError_.set(std::nullopt);
}

// Tries to apply the switch and turns a failure into the text under it. Both handlers end in
// loginError_, because Qt does not support exceptions that pass out of a slot through signal
// delivery.
void SettingsView::flipLogin(bool on) {
    loginError_.set(std::nullopt);
    try {
        if (login_.set)
            login_.set(on);
    } catch (const Failure& failure) {
        loginError_.set(LaunchAtLogin::failureText(failure.description()));
    } catch (const std::exception& error) {
        loginError_.set(LaunchAtLogin::failureText(QString::fromLocal8Bit(error.what())));
    }
    // Read back after success and failure alike, so the page shows what the service reports and
    // not what was asked for. Turning the item on may give needsApproval: the switch then stays on
    // and the approval row appears.
    loginState_.set(login_.state ? login_.state() : LaunchAtLogin::State::off);
}

void SettingsView::refreshLogin() {
    const LaunchAtLogin::State state = loginState_.get();
    // setChecked emits no clicked signal, so this does not run flipLogin again.
    loginSwitch_->setChecked(SettingsRules::loginSwitchOn(state));
    approvalRow_->setVisible(SettingsRules::showsApprovalRow(state));
    const std::optional<QString> error = loginError_.get();
    loginErrorLabel_->setText(error.value_or(QString()));
    loginErrorLabel_->setVisible(error.has_value());
}

// Brings the swatches, the pickers and the previews in line with the store. It reads everything
// afresh and needs no knowledge of what changed, so it also serves for the first fill.
void SettingsView::refreshTheme() {
    const std::optional<Palette::Packed> seed = store_.seed();
    const Palette::Theme theme = store_.theme();
    const ControlColours colours = ControlColours::of(theme, store_.drawsDark());

    const std::optional<int> selected = SettingsRules::selectedSwatch(seed);
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        // With a custom colour there is no selected index. The first test then leaves all swatches
        // unselected and keeps the empty optional from being read.
        swatches_[i]->setSelected(selected && *selected == int(i));
        swatches_[i]->setColours(colours);
    }
    customNote_->setVisible(SettingsRules::showsCustomNote(seed));
    spectrum_->setSeed(seed);
    spectrum_->setColours(colours);

    const std::optional<QString> explanation = SettingsRules::tintExplanation(seed);
    // Explanation and picker take turns: exactly one of them is shown, depending on whether there
    // is an explanation.
    tintExplanation_->setText(explanation.value_or(QString()));
    tintExplanation_->setVisible(explanation.has_value());
    tintPicker_->setVisible(!explanation.has_value());
    // Beside a wrapped explanation the label stands at its first line.
    tintRow_->layout()->setAlignment(tintLabel_, explanation ? Qt::AlignTop : Qt::AlignVCenter);
    tintPicker_->refresh();
    tintPicker_->setColours(colours);
    appearancePicker_->refresh();
    appearancePicker_->setColours(colours);
    for (ThemePreview* preview : previews_)
        preview->setTheme(theme);
}

// Several layout requests in a row lead to one measurement, because measurePending_ holds back
// further timers until the first has run. The event itself goes on to the form as usual.
bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_ && event->type() == QEvent::LayoutRequest && !measurePending_) {
        measurePending_ = true;
        // After the layout has settled, not in the middle of it.
        QTimer::singleShot(0, this, [this] {
            // Cleared before measuring, so a request that arrives from then on can schedule
            // another round.
            measurePending_ = false;
            measure();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsView::measure() {
    QLayout* layout = form_->layout();
    // Brings an outdated layout up to date before its size is read.
    layout->activate();
    // Wrapped labels get taller as they get narrower, so the height is asked for at the fixed
    // width ScreenCap::width; the plain size hint serves when nothing in the form depends on
    // width.
    const double height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(ScreenCap::width)
                                                      : layout->totalSizeHint().height();
    // An unchanged height is not set again, so a measurement that finds nothing new does not lead
    // to another layout pass. Both values come from whole numbers, which makes the exact
    // comparison reliable.
    if (height != contentHeight_.get())
        contentHeight_.set(height);
}

QStringList SettingsView::sectionHeaders() const {
    return headers_;
}
