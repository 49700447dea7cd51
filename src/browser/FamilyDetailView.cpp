#include "browser/FamilyDetailView.h"

#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/ThemeStyle.h"
#include "theme/Typography.h"
#include "browser/DetailTexts.h"
#include "browser/FlowLayout.h"
#include "browser/ViewParts.h"
#include "results/FamilyCellText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

using ViewParts::label;

namespace {

// Takes a widget out of the pane at once; it is deleted once the event that
// may be running in it (a click on it) is over.
void discard(QWidget* widget) {
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Removes every child of a section; the section's layout stays.
void clearSection(QWidget* section) {
    QLayout* layout = section->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            discard(widget);
        } else if (QLayout* inner = item->layout()) {
            // Nested layouts hold widgets of the section; they go with it.
            while (QLayoutItem* child = inner->takeAt(0)) {
                if (child->widget()) {
                    discard(child->widget());
                }
                delete child;
            }
        }
        delete item;
    }
}

QVBoxLayout* columnOf(QWidget* section) {
    return static_cast<QVBoxLayout*>(section->layout());
}

// The foundry and style text on one line when it fits the column, else on
// two lines.
class Subtitle final : public QWidget {
public:
    Subtitle(const FamilySummary& family, QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        line_ = label(DetailTexts::subtitleLine(family), TextStyle::body, ActiveTheme::muted());
        foundry_ = label(family.foundry, TextStyle::body, ActiveTheme::muted());
        foundry_->setWordWrap(true);
        styles_ = label(DetailTexts::styleText(family), TextStyle::body, ActiveTheme::muted());
        // The one-line form never widens the pane; the two-line form sets
        // how narrow it may get.
        line_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(line_);
        layout->addWidget(foundry_);
        layout->addWidget(styles_);
        choose(width());
    }

    QSize minimumSizeHint() const override {
        return QSize(std::max(foundry_->minimumSizeHint().width(), styles_->sizeHint().width()),
                     line_->sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        choose(event->size().width());
    }

private:
    void choose(int width) {
        const bool fits = line_->fontMetrics().horizontalAdvance(line_->text()) <= width;
        line_->setVisible(fits);
        foundry_->setVisible(!fits);
        styles_->setVisible(!fits);
    }

    QLabel* line_;
    QLabel* foundry_;
    QLabel* styles_;
};

// A file path on at most two lines, shortened in the middle when longer;
// the whole path is its tooltip.
class PathLabel final : public QLabel {
public:
    PathLabel(QString path, QWidget* parent) : QLabel(parent), path_(std::move(path)) {
        setTextFormat(Qt::PlainText);
        setToolTip(path_);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ViewParts::makeSelectable(this);
        layoutText(200);
    }

    QSize sizeHint() const override { return QSize(100, fontMetrics().lineSpacing() * lineCount_); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        layoutText(std::max(event->size().width(), 40));
    }

private:
    void layoutText(int width) {
        const QFontMetrics metrics = fontMetrics();
        const QString shown = metrics.elidedText(path_, Qt::ElideMiddle, 2 * width - 8);
        // Break where the first line is full, anywhere in the path.
        int split = shown.size();
        for (int i = 1; i <= shown.size(); ++i) {
            if (metrics.horizontalAdvance(shown.left(i)) > width) {
                split = i - 1;
                break;
            }
        }
        const int lines = split < shown.size() ? 2 : 1;
        const QString text = lines == 2 ? shown.left(split) + QLatin1Char('\n') + shown.mid(split) : shown;
        if (text != this->text()) {
            setText(text);
        }
        if (lines != lineCount_) {
            lineCount_ = lines;
            updateGeometry();
        }
    }

    QString path_;
    int lineCount_ = 1;
};

// A label and a value in one row: the label 110 wide, the value selectable
// and wrapping; a trailing widget follows the value.
QWidget* infoRow(const QString& name, const QString& value, QWidget* trailing = nullptr) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* title = label(name, TextStyle::callout, ActiveTheme::muted());
    title->setFixedWidth(110);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(title, 0, Qt::AlignTop);
    QLabel* text = label(value, TextStyle::callout, ActiveTheme::ink());
    text->setWordWrap(true);
    // Level with its label however many lines the row is given.
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A long word (a PostScript name) is cut at the pane's edge rather than
    // widening the pane.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ViewParts::makeSelectable(text);
    text->setObjectName(QStringLiteral("value"));
    text->setAccessibleName(name);
    if (trailing) {
        text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        layout->addWidget(text, 0, Qt::AlignTop);
        layout->addWidget(trailing, 0, Qt::AlignTop);
        layout->addStretch(1);
    } else {
        layout->addWidget(text, 1, Qt::AlignTop);
    }
    row->setObjectName(name);
    return row;
}

} // namespace

FamilyDetailView::FamilyDetailView(AppModel& model, FamilyDetailLoader::Readers readers, QWidget* parent)
    : QScrollArea(parent), model_(model), loader_(model, std::move(readers)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ActiveTheme::paper());
    palette.setColor(QPalette::Base, ActiveTheme::paper());
    setPalette(palette);
    setAutoFillBackground(true);

    content_ = new QWidget;
    content_->setAutoFillBackground(true);
    content_->setPalette(palette);
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(16, 16, 16, 16);
    stack_->setSpacing(18);
    header_ = makeSection("header", 4);
    classSection_ = makeSection("class", 6);
    tagsSection_ = makeSection("tags", 10);
    axisSlot_ = makeSection("axes", 0);
    styles_ = makeSection("styles", 8);
    info_ = makeSection("info", 6);
    files_ = makeSection("files", 6);
    stack_->addStretch(1);
    setWidget(content_);

    connect(&loader_, &FamilyDetailLoader::changed, this, &FamilyDetailView::rebuild);
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        switch (property) {
        case ModelProperty::activations:
        case ModelProperty::familyPaths:
            rebuildHeader();
            rebuildStyles();
            break;
        case ModelProperty::onlinePaths:
            rebuildFiles();
            break;
        case ModelProperty::previewText:
            rebuildStyles();
            if (axisSection_) {
                axisSection_->refresh();
            }
            break;
        case ModelProperty::googleCatalog:
            rebuildHeader();
            break;
        default:
            break;
        }
    });
}

QWidget* FamilyDetailView::makeSection(const char* name, int spacing) {
    auto* section = new QWidget(content_);
    section->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    stack_->addWidget(section);
    return section;
}

QWidget* FamilyDetailView::section(const char* name) const {
    return content_->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void FamilyDetailView::setFamily(const FamilySummary& family) {
    if (family_ && *family_ == family) {
        return;
    }
    family_ = family;
    // The loader clears the axis values and collapses the licence at once;
    // the lists keep the previous family's values until replaced.
    loader_.load(family);
    rebuild();
}

void FamilyDetailView::rebuild() {
    if (!family_) {
        return;
    }
    rebuildHeader();
    rebuildClass();
    rebuildTags();
    rebuildAxes();
    rebuildStyles();
    rebuildInfo();
    rebuildFiles();
}

void FamilyDetailView::rebuildHeader() {
    if (!family_) {
        return;
    }
    clearSection(header_);
    const FamilySummary& family = *family_;
    QVBoxLayout* column = columnOf(header_);
    QLabel* name = label(family.name, TextStyle::title2, QFont::DemiBold, ActiveTheme::ink());
    name->setWordWrap(true);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(name);
    column->addWidget(new Subtitle(family, header_));

    if (DetailTexts::isLocal(family)) {
        const AppModel::ActiveState state = model_.activeState(family);
        const bool untilQuit = model_.isOnUntilQuit(family);
        auto* stateRow = new QWidget;
        auto* rowLayout = new QHBoxLayout(stateRow);
        rowLayout->setContentsMargins(0, 4, 0, 0);
        QLabel* stateLabel = label(DetailTexts::stateLabel(state, untilQuit), TextStyle::body, ActiveTheme::ink());
        stateLabel->setObjectName(QStringLiteral("state"));
        rowLayout->addWidget(stateLabel);
        rowLayout->addStretch(1);
        // The same switch as the results list's: on while any file is on,
        // so one click on a partly-on family turns all of it off.
        auto* toggle = new MiniSwitch;
        toggle->setObjectName(QStringLiteral("familySwitch"));
        const bool shownOn = FamilyCellText::toggleShowsOn(state);
        toggle->setChecked(shownOn);
        toggle->setToolTip(FamilyCellText::toggleHelp(family, state, untilQuit));
        toggle->setAccessibleName(FamilyCellText::toggleAccessibleName(family));
        connect(toggle, &MiniSwitch::clicked, this, [this, family, shownOn] {
            model_.setActive(!shownOn, {family});
            rebuildHeader();
        });
        rowLayout->addWidget(toggle);
        column->addWidget(stateRow);

        auto* buttons = new QWidget;
        auto* flow = new FlowLayout(10, buttons);
        flow->setContentsMargins(0, 4, 0, 0);
        QPushButton* untilQuitButton = ViewParts::smallButton(QStringLiteral("Turn On Until Quit"));
        connect(untilQuitButton, &QPushButton::clicked, this, [this, family] { model_.setActive(true, {family}, true); });
        flow->addWidget(untilQuitButton);
        column->addWidget(buttons);
        return;
    }

    // A family of the font catalog.
    QLabel* from = label(QStringLiteral("From Google Fonts, not in your library"), TextStyle::callout, QFont::DemiBold,
                         ActiveTheme::ink());
    from->setContentsMargins(0, 4, 0, 0);
    from->setWordWrap(true);
    column->addWidget(from);
    if (const auto entry = DetailTexts::googleFamily(family, model_.googleCatalog())) {
        if (const auto designers = DetailTexts::designersLine(entry->designers)) {
            QLabel* line = label(*designers, TextStyle::body, ActiveTheme::muted());
            line->setContentsMargins(0, 4, 0, 0);
            // One line, cut at the pane's edge.
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            column->addWidget(line);
        }
    }
    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(10, buttons);
    flow->setContentsMargins(0, 4, 0, 0);
    QPushButton* add = ViewParts::smallButton(QStringLiteral("Add to Library"));
    PrimaryButton::apply(add);
    connect(add, &QPushButton::clicked, this, [this, family] {
        if (addCatalogFamilies) {
            addCatalogFamilies({family.name});
        }
    });
    flow->addWidget(add);
    QPushButton* addOn = ViewParts::smallButton(QStringLiteral("Add and Turn On"));
    connect(addOn, &QPushButton::clicked, this, [this, family] { model_.setActive(true, {family}); });
    flow->addWidget(addOn);
    column->addWidget(buttons);
}

void FamilyDetailView::rebuildClass() {
    clearSection(classSection_);
    const FamilySummary& family = *family_;
    QVBoxLayout* column = columnOf(classSection_);
    column->addWidget(label(QStringLiteral("Class"), TextStyle::headline, ActiveTheme::ink()));

    auto* chips = new QWidget;
    auto* flow = new FlowLayout(5, chips);
    for (const QString& name : AppModel::tagNames()) {
        auto* chip = new Chip(name);
        const bool selected = family.familyClass == name;
        chip->setOn(selected);
        chip->setCheckable(true);
        chip->setChecked(selected);
        chip->setAccessibleName(QStringLiteral("Class ") + name);
        connect(chip, &Chip::clicked, this, [this, family, name] { model_.editTags(name, true, {family}); });
        flow->addWidget(chip);
    }
    column->addWidget(chips);

    const DetailTexts::ClassLine line = DetailTexts::classLine(family);
    if (line.kind == DetailTexts::ClassLine::Kind::noClass) {
        column->addWidget(label(line.text, TextStyle::callout, ActiveTheme::muted()));
    } else if (line.kind == DetailTexts::ClassLine::Kind::source) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        QLabel* source = label(line.text, TextStyle::callout, ActiveTheme::muted());
        source->setObjectName(QStringLiteral("classSource"));
        layout->addWidget(source);
        if (line.useAutomatic) {
            QPushButton* automatic = ViewParts::linkButton(QStringLiteral("Use automatic"), TextStyle::callout);
            const QString current = *family.familyClass;
            connect(automatic, &QPushButton::clicked, this,
                    [this, family, current] { model_.resetTag(current, family); });
            layout->addWidget(automatic);
        }
        layout->addStretch(1);
        column->addWidget(row);
    }
}

void FamilyDetailView::rebuildTags() {
    clearSection(tagsSection_);
    const FamilySummary& family = *family_;
    const std::vector<TagDetail>& rows = loader_.data().tagRows;
    QVBoxLayout* column = columnOf(tagsSection_);
    column->addWidget(label(QStringLiteral("Tags"), TextStyle::headline, ActiveTheme::ink()));
    auto* hint = new QWidget;
    auto* hintLayout = new QVBoxLayout(hint);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->setSpacing(1);
    for (const QString& line :
         {QStringLiteral("Click a tag to add or remove it."), QStringLiteral("Reruns never undo your choices.")}) {
        QLabel* text = label(line, TextStyle::caption, ActiveTheme::muted());
        text->setWordWrap(true);
        hintLayout->addWidget(text);
    }
    column->addWidget(hint);

    const QString order = model_.defaults().stringValue(QStringLiteral("sidebarFilterOrder")).value_or(QString());
    for (const TagGroup group : DetailTexts::tagGroups(order)) {
        auto* block = new QWidget;
        block->setObjectName(toString(group));
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(4);
        blockLayout->addWidget(label(toString(group), TextStyle::caption, QFont::DemiBold, ActiveTheme::muted()));
        auto* chips = new QWidget;
        auto* flow = new FlowLayout(5, chips);
        for (const TagDefinition& definition : Vocabulary::definitions(group)) {
            const DetailTexts::TagChip state = DetailTexts::tagChip(definition.name, family, rows);
            auto* chip = new Chip(definition.name);
            chip->setObjectName(definition.name);
            chip->setOn(state.isOn);
            chip->setUserMark(state.userRow.has_value());
            chip->setStruckThrough(state.struckThrough());
            chip->setToolTip(state.help(definition.meaning));
            chip->setAccessibleName(definition.name);
            chip->setAccessibleDescription(state.isOn ? QStringLiteral("on") : QStringLiteral("off"));
            const QString tag = definition.name;
            const bool add = !state.isOn;
            connect(chip, &Chip::clicked, this, [this, family, tag, add] { model_.editTags(tag, add, {family}); });
            if (state.userRow) {
                chip->setContextMenuPolicy(Qt::CustomContextMenu);
                connect(chip, &Chip::customContextMenuRequested, this, [this, chip, family, tag](const QPoint& at) {
                    QMenu menu;
                    QAction* back = menu.addAction(QStringLiteral("Go back to automatic"));
                    connect(back, &QAction::triggered, this, [this, family, tag] { model_.resetTag(tag, family); });
                    menu.exec(chip->mapToGlobal(at));
                });
            }
            flow->addWidget(chip);
        }
        blockLayout->addWidget(chips);
        column->addWidget(block);
    }
}

void FamilyDetailView::rebuildAxes() {
    const FamilyDetailData& data = loader_.data();
    const std::optional<FaceDetail> face = DetailTexts::variableFace(*family_, data.faces);
    // The axes show only for the face they were read from.
    const bool shows = face && !data.axes.empty() && data.axesPath == face->path &&
                       data.axesFaceIndex == face->faceIndex;
    if (!shows) {
        if (axisSection_) {
            clearSection(axisSlot_);
            axisSection_ = nullptr;
        }
        axisSlot_->hide();
        return;
    }
    if (axisSection_ && axisSection_->path() == face->path && axisSection_->faceIndex() == face->faceIndex &&
        axisSection_->axes() == data.axes) {
        axisSection_->refresh();
        axisSlot_->show();
        return;
    }
    clearSection(axisSlot_);
    Binding<AxisValues> values{[this] { return loader_.data().axisValues; },
                               [this](AxisValues values) {
                                   const QSignalBlocker quiet(&loader_);
                                   loader_.setAxisValues(std::move(values));
                               }};
    axisSection_ = new AxisSection(family_->name, face->path, face->faceIndex, data.axes, std::move(values),
                                   [this] { return model_.previewText(); }, axisRenderer, axisSlot_);
    columnOf(axisSlot_)->addWidget(axisSection_);
    axisSlot_->show();
}

void FamilyDetailView::rebuildStyles() {
    if (!family_) {
        return;
    }
    clearSection(styles_);
    const FamilySummary& family = *family_;
    QVBoxLayout* column = columnOf(styles_);
    column->addWidget(label(QStringLiteral("Styles"), TextStyle::headline, ActiveTheme::ink()));
    const auto& activations = model_.activations();
    const QString text = model_.previewText().isEmpty() ? QStringLiteral("AaBbCcDdEeFfGg") : model_.previewText();
    for (const FaceDetail& face : loader_.data().faces) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("style-") + QString::number(face.id));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(label(DetailTexts::displayName(face), TextStyle::callout, QFont::Medium, ActiveTheme::ink()));
        if (stylePreview) {
            if (QWidget* preview = stylePreview(DetailTexts::withFace(family, face), text)) {
                names->addWidget(preview);
            }
        }
        layout->addLayout(names, 1);
        if (DetailTexts::isLocal(family)) {
            auto* toggle = new MiniSwitch;
            toggle->setObjectName(QStringLiteral("switch"));
            const bool active = activations.count(face.path) > 0;
            toggle->setChecked(active);
            toggle->setToolTip(DetailTexts::switchHelp(face));
            toggle->setAccessibleName(DetailTexts::switchLabel(family, face));
            const QString path = face.path;
            connect(toggle, &MiniSwitch::clicked, this, [this, path, active] {
                model_.setFileActive(!active, {path});
                // The switch shows what the model records, not what was asked.
                rebuildStyles();
            });
            layout->addWidget(toggle, 0, Qt::AlignVCenter);
        }
        column->addWidget(row);
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(QColor(ActiveTheme::rule()).name()));
        column->addWidget(divider);
    }
}

void FamilyDetailView::rebuildInfo() {
    clearSection(info_);
    const FamilySummary& family = *family_;
    const FamilyDetailData& data = loader_.data();
    QVBoxLayout* column = columnOf(info_);
    column->addWidget(label(QStringLiteral("Font info"), TextStyle::headline, ActiveTheme::ink()));
    column->addWidget(infoRow(QStringLiteral("PostScript name"), family.repPostScriptName));

    QPushButton* showAll = nullptr;
    if (!DetailTexts::catalogProvider(family)) {
        showAll = ViewParts::linkButton(QStringLiteral("Show All"), TextStyle::callout);
        showAll->setToolTip(QStringLiteral("Browse every glyph in this family"));
        connect(showAll, &QPushButton::clicked, this, [this, family] {
            model_.showGlyphs(family);
            if (openWindow) {
                openWindow(QStringLiteral("glyphs"));
            }
        });
    }
    column->addWidget(infoRow(QStringLiteral("Glyphs"), QString::number(family.glyphCount), showAll));
    column->addWidget(infoRow(QStringLiteral("Weights"), DetailTexts::weightsText(family.weightRanges)));
    column->addWidget(infoRow(QStringLiteral("Widths"), DetailTexts::widthsText(family.widthRanges)));
    column->addWidget(infoRow(QStringLiteral("Italic"), family.hasItalic ? QStringLiteral("Yes") : QStringLiteral("No")));
    if (family.shapeRatio) {
        column->addWidget(infoRow(QStringLiteral("H stem ratio"), DetailTexts::stemRatioText(*family.shapeRatio)));
    }
    if (const auto face = DetailTexts::representativeFace(family, data.faces)) {
        column->addWidget(infoRow(QStringLiteral("OS/2 class"), DetailTexts::os2ClassText(face->os2Class)));
        column->addWidget(infoRow(QStringLiteral("PANOSE"), DetailTexts::panoseText(face->panoseFamily, face->panoseSerif)));
    }
    if (!data.copyright.isEmpty()) {
        column->addWidget(infoRow(QStringLiteral("Copyright"), data.copyright));
    }
    if (!data.license.isEmpty()) {
        column->addWidget(label(QStringLiteral("License"), TextStyle::caption, QFont::DemiBold, ActiveTheme::muted()));
        QLabel* text = label(data.license, TextStyle::caption, ActiveTheme::ink());
        text->setObjectName(QStringLiteral("license"));
        text->setWordWrap(true);
        ViewParts::makeSelectable(text);
        const bool isLong = DetailTexts::licenseIsLong(data.license);
        if (isLong && !data.licenseExpanded) {
            text->setMaximumHeight(3 * text->fontMetrics().lineSpacing());
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        column->addWidget(text);
        if (isLong) {
            QPushButton* more = ViewParts::linkButton(
                data.licenseExpanded ? QStringLiteral("Show less") : QStringLiteral("Show all"), TextStyle::caption,
                QFont::DemiBold);
            more->setObjectName(QStringLiteral("licenseToggle"));
            connect(more, &QPushButton::clicked, this,
                    [this] { loader_.setLicenseExpanded(!loader_.data().licenseExpanded); });
            column->addWidget(more);
        }
    }
}

void FamilyDetailView::rebuildFiles() {
    if (!family_) {
        return;
    }
    clearSection(files_);
    const FamilySummary& family = *family_;
    if (!DetailTexts::isLocal(family)) {
        files_->hide();
        return;
    }
    files_->show();
    QVBoxLayout* column = columnOf(files_);
    column->addWidget(label(QStringLiteral("Files"), TextStyle::headline, ActiveTheme::ink()));
    const QStringList paths = DetailTexts::listedPaths(loader_.data().faces);
    const QStringList online = model_.cloudPaths(paths);
    if (!online.isEmpty()) {
        auto* banner = new QWidget;
        banner->setObjectName(QStringLiteral("online"));
        auto* layout = new QHBoxLayout(banner);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel* message = label(DetailTexts::onlineMessage(online.size()), TextStyle::caption, ActiveTheme::ink());
        message->setWordWrap(true);
        layout->addWidget(message, 1);
        QPushButton* download = ViewParts::smallButton(QStringLiteral("Download"));
        connect(download, &QPushButton::clicked, this, [this, online] { model_.downloadCloudFiles(online); });
        layout->addWidget(download);
        column->addWidget(banner);
    }
    const auto& onlinePaths = model_.onlinePaths();
    for (const QString& path : paths) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("file"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        if (onlinePaths.contains(path)) {
            auto* cloud = new IconView(QStringLiteral("icloud"), ActiveTheme::muted());
            cloud->setToolTip(QStringLiteral("Online only"));
            layout->addWidget(cloud);
        }
        auto* text = new PathLabel(path, row);
        text->setFont(Typography::uiFont(TextStyle::caption, ActiveTheme::isDark()));
        ViewParts::setTextColour(text, ActiveTheme::ink());
        layout->addWidget(text, 1);
        QToolButton* reveal = ViewParts::iconButton(QStringLiteral("folder"), ActiveTheme::ink(),
                                                    QStringLiteral("Show in Files"));
        connect(reveal, &QToolButton::clicked, this, [this, path] { model_.desktop->revealInFileManager(path); });
        layout->addWidget(reveal);
        column->addWidget(row);
    }
}
