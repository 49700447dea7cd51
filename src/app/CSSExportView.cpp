/*
 * Shows the families of the model's export request beside the style sheet made from them, and
 * copies, saves or exports that sheet. A new request starts a load that reads each family's faces
 * through the model, has the builder turn them into web faces off the main thread, and stores them
 * all together at the end. A change of option needs no new load: it stores the option and calls
 * refresh(), which makes the result again from the stored faces and writes it into the widgets. A
 * generation number keeps a replaced load from storing its faces.
 */
#include "app/CSSExportView.h"

#include "app/ProblemsView.h"
#include "app/SheetParts.h"
#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/ThemeStyle.h"
#include "browser/ViewParts.h"
#include "model/AppModel.h"
#include "model/OffMainThread.h"
#include "model/TaskHandle.h"
#include "platform/AtomicFile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

using ViewParts::label;

namespace {

// The values double as indexes into the two stacked widgets, so the pages must be inserted in this
// order.
enum Page { emptyPage, requestPage };
enum Body { loadingPage, readyPage };

QScrollArea* scrollArea(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view. With the horizontal bar off, long labels have to
    // wrap or be cut instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// One half of the two-part "Paths" picker: the chosen half on the control
// fill, both inside one rounded outline.
QPushButton* segment(const QString& text, bool first) {
    auto* button = new QPushButton(text);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));
    // Only the outer corners are rounded, and the second half drops its left border so that the
    // line between the halves is drawn once.
    const QString corners = first ? QStringLiteral("border-top-left-radius: 6px; border-bottom-left-radius: 6px;")
                                  : QStringLiteral("border-top-right-radius: 6px; border-bottom-right-radius: 6px; "
                                                   "border-left: none;");
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                         "padding: 3px 10px; %4 } QPushButton:checked { background: %5; }")
                              .arg(QColor(ActiveTheme::paper()).name(), QColor(ActiveTheme::ink()).name(),
                                   QColor(ActiveTheme::rule()).name(), corners,
                                   QColor(ActiveTheme::controlFill()).name()));
    return button;
}

// Fields and boxes drawn on the control fill, so that they stand out on the
// paper in both appearances.
void onControlFill(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, ActiveTheme::controlFill());
    palette.setColor(QPalette::Text, ActiveTheme::ink());
    palette.setColor(QPalette::WindowText, ActiveTheme::ink());
    widget->setPalette(palette);
}

} // namespace

// The file dialogs are held as functions, so the view can be given others in their place. An empty
// result means the user cancelled, and the view then does nothing.
CSSExportPanels CSSExportPanels::dialogs() {
    CSSExportPanels panels;
    panels.saveFile = [](QWidget* parent) -> std::optional<QString> {
        QFileDialog dialog(parent, QStringLiteral("Save CSS"), QDir::homePath());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("CSS style sheets (*.css)"));
        // A name typed without an ending gets ".css".
        dialog.setDefaultSuffix(QStringLiteral("css"));
        dialog.selectFile(CSSExport::defaultStyleSheetName);
        dialog.setWindowModality(Qt::WindowModal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().front();
    };
    panels.chooseFolder = [](QWidget* parent, const FolderPanel& panel) -> std::optional<QString> {
        // Qt's own folder dialog, which can carry the panel's message: the
        // desktop's dialog shows neither it nor a title of ours.
        QFileDialog dialog(parent, panel.title.isEmpty() ? QStringLiteral("Export CSS") : panel.title, panel.directory);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // Read-only mode keeps the dialog from creating folders, so it is set exactly when the
        // panel does not allow them.
        dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateFolders);
        dialog.setLabelText(QFileDialog::Accept, panel.prompt.isEmpty() ? QStringLiteral("Choose") : panel.prompt);
        dialog.setWindowModality(Qt::WindowModal);
        if (!panel.message.isEmpty()) {
            // The message takes a new row below the existing ones, across all columns. If the
            // layout is not a grid the message is left out and the dialog works without it.
            if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
                auto* message = new QLabel(panel.message, &dialog);
                message->setObjectName(QStringLiteral("panelMessage"));
                message->setTextFormat(Qt::PlainText);
                message->setWordWrap(true);
                grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
            }
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().front();
    };
    return panels;
}

// The job captures its own copies of the name and the faces, so it does not touch the view while
// it runs on another thread. The caller waits for the future and gets the web faces in the order
// of the input.
CSSExportView::FaceBuilder CSSExportView::onThreadPool() {
    return [](QString family, std::vector<FaceDetail> faces) {
        return offMainThread([family, faces] {
            std::vector<WebFontFace> built;
            built.reserve(faces.size());
            for (const FaceDetail& face : faces) {
                built.push_back(CSSExport::face(family, face.path, int(face.faceIndex), face.postScriptName, face.style,
                                                face.weight, face.isItalic));
            }
            return built;
        });
    };
}

CSSExportView::CSSExportView(AppModel& model, CSSExportPanels panels, FaceBuilder builder, QWidget* parent)
    : QWidget(parent), model_(model), panels_(std::move(panels)), builder_(std::move(builder)) {
    SheetParts::fillBackground(this, ActiveTheme::paper());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_ = new QStackedWidget;
    auto* symbol = new IconView(QStringLiteral("curlybraces"), ActiveTheme::muted(), 30);
    pages_->insertWidget(
        emptyPage,
        ViewParts::centredMessage({symbol,
                 label(QStringLiteral("No families chosen"), TextStyle::title3, QFont::DemiBold, ActiveTheme::ink()),
                 label(QStringLiteral("Select families, then choose File > Export CSS."), TextStyle::body,
                       ActiveTheme::muted())}));
    pages_->insertWidget(requestPage, makeRequestPage());
    layout->addWidget(pages_);

    // The model reports all its changes through one signal, so other properties are filtered out
    // here. With this view as the context object, the connection ends when the view is destroyed.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::cssExport) {
            requestChanged();
        }
    });
    // Both pages exist by now, which reload() relies on because it ends up writing into their
    // widgets. The key is set first, since reload() takes the families from it.
    key_ = model_.cssExport();
    reload();
}

QWidget* CSSExportView::makeRequestPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The request's title on one line, cut at the end when too long.
    title_ = new MiddleElidedLabel(QString());
    title_->setElideMode(Qt::ElideRight);
    title_->setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));
    ViewParts::setTextColour(title_, ActiveTheme::muted());
    const ViewParts::WindowHeader header = ViewParts::windowHeader(QStringLiteral("Export CSS"), title_);
    QHBoxLayout* row = header.row;
    copy_ = new QPushButton(QStringLiteral("Copy CSS"));
    connect(copy_, &QPushButton::clicked, this, &CSSExportView::copyCSS);
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    primary_ = new QPushButton(CSSExportTexts::primaryLabel(true));
    PrimaryButton::apply(primary_);
    // The choice is made at the moment of the click, so one connection serves both modes while
    // refresh() changes only the button's text.
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (relative_) {
            exportToFolder();
        } else {
            saveCSS();
        }
    });
    row->addWidget(primary_, 0, Qt::AlignVCenter);
    column->addWidget(header.widget);
    column->addWidget(ViewParts::divider());

    body_ = new QStackedWidget;
    body_->insertWidget(loadingPage, ViewParts::waitingMessage(QStringLiteral("Reading licenses")));

    auto* ready = new QWidget;
    auto* split = new QHBoxLayout(ready);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    auto* families = new QWidget;
    SheetParts::fillBackground(families, ActiveTheme::paper());
    familyLayout_ = new QVBoxLayout(families);
    familyLayout_->setContentsMargins(12, 10, 12, 10);
    familyLayout_->setSpacing(6);
    QScrollArea* list = scrollArea(families);
    list->setMinimumWidth(240);
    list->setMaximumWidth(320);
    list->setFixedWidth(280);
    split->addWidget(list);
    split->addWidget(ViewParts::verticalDivider());
    split->addWidget(makeOptions(), 1);
    body_->insertWidget(readyPage, ready);
    column->addWidget(body_, 1);
    return page;
}

QWidget* CSSExportView::makeOptions() {
    auto* options = new QWidget;
    auto* column = new QVBoxLayout(options);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* paths = new QHBoxLayout;
    paths->setSpacing(12);
    auto* picker = new QHBoxLayout;
    picker->setSpacing(8);
    picker->addWidget(label(QStringLiteral("Paths"), TextStyle::body, ActiveTheme::ink()));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    relativeSegment_ = segment(QStringLiteral("Folder in your project"), true);
    fileSegment_ = segment(QStringLiteral("Files on this computer"), false);
    auto* group = new QButtonGroup(options);
    group->setExclusive(true);
    group->addButton(relativeSegment_);
    group->addButton(fileSegment_);
    relativeSegment_->setChecked(true);
    // clicked is sent for the user's own clicks and not for setChecked(), so refresh() can set the
    // two halves without coming back into setRelative().
    connect(relativeSegment_, &QPushButton::clicked, this, [this] { setRelative(true); });
    connect(fileSegment_, &QPushButton::clicked, this, [this] { setRelative(false); });
    segments->addWidget(relativeSegment_);
    segments->addWidget(fileSegment_);
    picker->addLayout(segments);
    paths->addLayout(picker);
    folderField_ = new QLineEdit(folder_);
    folderField_->setPlaceholderText(QStringLiteral("Folder"));
    folderField_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                               "border-radius: 5px; padding: 2px 6px; }")
                                    .arg(QColor(ActiveTheme::controlFill()).name(), QColor(ActiveTheme::ink()).name(),
                                         QColor(ActiveTheme::rule()).name()));
    folderField_->setFixedWidth(120);
    folderField_->setAccessibleName(QStringLiteral("Folder for the font files"));
    folderField_->setToolTip(QStringLiteral("The folder, next to the CSS file, that holds the font files"));
    // textEdited is sent for typing and not for setText(), so refresh() can write the field
    // without calling setFolder() again.
    connect(folderField_, &QLineEdit::textEdited, this, &CSSExportView::setFolder);
    paths->addWidget(folderField_);
    paths->addStretch(1);
    column->addLayout(paths);

    includeBox_ = new QCheckBox(QStringLiteral("Include fonts whose license does not allow web use"));
    includeBox_->setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));
    onControlFill(includeBox_);
    // The box is the source of this option: refresh() does not write it back, so code that calls
    // setIncludeRestricted() directly leaves the tick as it was.
    connect(includeBox_, &QCheckBox::toggled, this, &CSSExportView::setIncludeRestricted);
    column->addWidget(includeBox_);

    warning_ = label(QString(), TextStyle::callout, ActiveTheme::ink());
    warning_->setWordWrap(true);
    column->addWidget(warning_);

    styleSheet_ = new QPlainTextEdit;
    styleSheet_->setReadOnly(true);
    // The text cannot be edited but can still be selected and copied in part, by mouse or
    // keyboard.
    styleSheet_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    styleSheet_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(int(Typography::pixelSize(TextStyle::callout)));
    styleSheet_->setFont(mono);
    styleSheet_->setObjectName(QStringLiteral("styleSheetBox"));
    styleSheet_->setStyleSheet(
        QStringLiteral("#styleSheetBox { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; "
                       "padding: 6px; }")
            .arg(QColor(ActiveTheme::surface()).name(), QColor(ActiveTheme::ink()).name(),
                 QColor(ActiveTheme::rule()).name()));
    column->addWidget(styleSheet_, 1);

    leftOut_ = new QWidget;
    auto* leftOutColumn = new QVBoxLayout(leftOut_);
    leftOutColumn->setContentsMargins(0, 0, 0, 0);
    leftOutColumn->setSpacing(4);
    leftOutHeading_ = label(QString(), TextStyle::callout, QFont::DemiBold, ActiveTheme::ink());
    leftOutColumn->addWidget(leftOutHeading_);
    auto* lines = new QWidget;
    SheetParts::fillBackground(lines, ActiveTheme::paper());
    leftOutLines_ = new QVBoxLayout(lines);
    leftOutLines_->setContentsMargins(0, 0, 0, 0);
    leftOutLines_->setSpacing(4);
    QScrollArea* linesScroll = scrollArea(lines);
    // The cap makes a long list scroll in its own area, leaving the remaining height to the style
    // sheet.
    linesScroll->setMaximumHeight(90);
    leftOutColumn->addWidget(linesScroll);
    column->addWidget(leftOut_);

    messageLabel_ = label(QString(), TextStyle::callout, ActiveTheme::ink());
    messageLabel_->setWordWrap(true);
    column->addWidget(messageLabel_);
    return options;
}

void CSSExportView::requestChanged() {
    // The header shows a new request at once; its faces are read anew only
    // when the request differs from the one they were read for.
    if (model_.cssExport() == key_) {
        refresh();
        return;
    }
    // Must come before reload(), which reads the families from key_ and would otherwise load the
    // previous request again.
    key_ = model_.cssExport();
    reload();
}

// Starts over for the current key. Raising the generation first makes any load still under way
// stale, even when there is no request now, and the last action's message goes because it spoke of
// the earlier request.
void CSSExportView::reload() {
    generation_ += 1;
    message_.reset();
    if (!key_) {
        faces_.clear();
        loading_ = false;
        rebuildFamilies();
        return;
    }
    // Set before refresh(), so that the waiting page shows and the buttons are off. The previous
    // faces stay in faces_ until the load ends, and this flag is what keeps them from being
    // exported under the new title.
    loading_ = true;
    refresh();
    const std::uint64_t generation = generation_;
    // Copied out of key_, which another request may replace while the load is suspended.
    std::vector<FamilySummary> families = key_->families;
    TaskHandle::start(this, [this, families = std::move(families), generation](CancelToken) -> QCoro::Task<void> {
        QCoro::Task<void> task = loadFaces(families, generation);
        co_await task;
    });
}

// Reads the families one after the other into a local list, so a load that is given up halfway
// leaves the stored faces as they were. The parameters are taken by value because the coroutine
// outlives the call that started it.
QCoro::Task<void> CSSExportView::loadFaces(std::vector<FamilySummary> families, std::uint64_t generation) {
    // The view can be destroyed during a wait. The checks test this pointer before generation_,
    // which is a member and may be read only while the view exists.
    QPointer<CSSExportView> alive(this);
    std::vector<WebFontFace> faces;
    for (const FamilySummary& family : families) {
        QCoro::Task<std::vector<FaceDetail>> reading = model_.faces(family);
        std::vector<FaceDetail> details = co_await reading;
        // A newer request replaced this one: its own load stores the faces.
        if (!alive || generation != generation_) {
            co_return;
        }
        QFuture<std::vector<WebFontFace>> building = builder_(family.name, std::move(details));
        std::vector<WebFontFace> built = co_await building;
        // Checked a second time because building the faces is a wait of its own, in which the
        // request may change or the view may close.
        if (!alive || generation != generation_) {
            co_return;
        }
        faces.insert(faces.end(), built.begin(), built.end());
    }
    // The faces are stored and the flag cleared before the rows are rebuilt: rebuildFamilies()
    // reads the faces and ends in refresh(), which picks the page and enables the buttons by the
    // flag.
    faces_ = std::move(faces);
    loading_ = false;
    rebuildFamilies();
}

// Made anew on each call from the stored faces and the three options. The box, the clipboard, the
// saved file and the export therefore agree as long as none of these has changed.
CSSExport::Result CSSExportView::result() const {
    return CSSExport::css(faces_, CSSExportTexts::pathStyle(relative_, folder_), includeRestricted_);
}

void CSSExportView::setRelative(bool relative) {
    relative_ = relative;
    refresh();
}

// Called for each edit of the field, so the addresses in the style sheet follow the typing.
void CSSExportView::setFolder(const QString& folder) {
    folder_ = folder;
    refresh();
}

void CSSExportView::setIncludeRestricted(bool include) {
    includeRestricted_ = include;
    refresh();
}

void CSSExportView::copyCSS() {
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(result().css);
    // The message stays through later refreshes, including changes of option, until another action
    // replaces it or a reload clears it.
    message_ = QStringLiteral("Copied the CSS.");
    refresh();
}

void CSSExportView::saveCSS() {
    // A panel function that was not supplied counts as a cancelled dialog, and a cancel leaves the
    // previous message standing.
    const std::optional<QString> path = panels_.saveFile ? panels_.saveFile(this) : std::nullopt;
    if (!path) {
        return;
    }
    // Saved only while the addresses are file URLs.
    const QByteArray bytes = result().css.toUtf8();
    // The returned value is the error, so an empty one means the file was saved.
    if (const std::optional<QString> error = AtomicFile::save(*path, bytes)) {
        message_ = CSSExportTexts::saveFailedMessage(*error);
    } else {
        message_ = CSSExportTexts::savedMessage(QFileInfo(*path).fileName());
    }
    refresh();
}

void CSSExportView::exportToFolder() {
    FolderPanel panel;
    panel.prompt = QStringLiteral("Export");
    panel.message = CSSExportTexts::exportPanelMessage(folder_);
    panel.directory = QDir::homePath();
    panel.canCreateFolders = true;
    const std::optional<QString> destination = panels_.chooseFolder ? panels_.chooseFolder(this, panel) : std::nullopt;
    if (!destination) {
        return;
    }
    // Made once, after the panel has closed, so that the style sheet and the list of faces to copy
    // come from the same options.
    const CSSExport::Result written = result();
    try {
        // In relative mode the same folder text is already part of the addresses in the style
        // sheet, so it has to be passed on unchanged for them to match the copied files.
        CSSExport::exportTo(written.css, written.faces, *destination, folder_);
        message_ = CSSExportTexts::exportedMessage(written.faces, QFileInfo(*destination).fileName());
    } catch (...) {
        // Whatever the export throws ends here as text under the style sheet, and nothing leaves
        // the button's handler.
        message_ = describeError(std::current_exception());
    }
    refresh();
}

void CSSExportView::rebuildFamilies() {
    // The entries point to widgets deleted just below, so they are dropped first.
    rows_.clear();
    // Taking an item out of the layout does not delete its widget, so both are deleted. The
    // stretch at the end has no widget, and deleting a null pointer does nothing.
    while (QLayoutItem* item = familyLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (key_) {
        for (const FamilySummary& family : key_->families) {
            // Faces are matched to the row by family name. A family with no faces read gets an
            // unknown licence and a tooltip that starts with "0 styles".
            const std::vector<WebFontFace> own = CSSExportTexts::facesOf(faces_, family.name);
            const WebLicense license = CSSExportTexts::familyLicense(own);
            const bool restricted = license.kind == WebLicense::Kind::restricted;
            FamilyRow row;
            row.id = family.id;
            row.row = new QWidget;
            row.row->setToolTip(CSSExportTexts::familyTooltip(own));
            auto* lines = new QVBoxLayout(row.row);
            lines->setContentsMargins(4, 2, 4, 2);
            lines->setSpacing(3);
            QLabel* name = label(family.name, TextStyle::body, QFont::Medium, ActiveTheme::ink());
            // The name's own width is ignored, so a long one cannot push the list wider than its
            // column.
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            lines->addWidget(name);
            row.summary = label(license.summary(), TextStyle::caption,
                                restricted ? ActiveTheme::review() : ActiveTheme::muted());
            row.summary->setWordWrap(true);
            lines->addWidget(row.summary);
            if (restricted) {
                row.reason = label(license.text, TextStyle::caption, ActiveTheme::ink());
                row.reason->setWordWrap(true);
                lines->addWidget(row.reason);
            }
            familyLayout_->addWidget(row.row);
            rows_.push_back(row);
        }
    }
    // Keeps the rows together at the top. The loop above removes it with them next time, so
    // stretches do not pile up.
    familyLayout_->addStretch(1);
    refresh();
}

// Brings all the widgets in line with the current state. It runs after every change, so it must
// give the same picture when called twice and must not start a load.
void CSSExportView::refresh() {
    const std::optional<CSSExportRequest>& request = model_.cssExport();
    // The page is chosen before the early return, so a request that was taken away shows the empty
    // page; everything further down needs a request to read from.
    pages_->setCurrentIndex(request ? requestPage : emptyPage);
    if (!request) {
        return;
    }
    title_->setText(request->title);
    body_->setCurrentIndex(loading_ ? loadingPage : readyPage);

    const CSSExport::Result made = result();
    // An empty style sheet turns both buttons off, so the explanatory text shown in the box in its
    // place cannot be copied or saved through them.
    const bool canAct = !loading_ && !made.css.isEmpty();
    copy_->setEnabled(canAct);
    primary_->setText(CSSExportTexts::primaryLabel(relative_));
    primary_->setEnabled(canAct);

    relativeSegment_->setChecked(relative_);
    fileSegment_->setChecked(!relative_);
    folderField_->setVisible(relative_);
    // Written only when it differs, because setText() moves the cursor to the end and would
    // disturb someone typing in the middle of the name.
    if (folderField_->text() != folder_) {
        folderField_->setText(folder_);
    }
    const QString warning = CSSExportTexts::warning(CSSExportTexts::uncheckedFamilies(made));
    warning_->setText(warning);
    warning_->setVisible(!warning.isEmpty());
    const QString text = made.css.isEmpty() ? CSSExportTexts::emptyStyleSheet : made.css;
    // Setting the text again would lose the selection and the scroll position, so an unchanged
    // style sheet is left alone.
    if (styleSheet_->toPlainText() != text) {
        styleSheet_->setPlainText(text);
    }

    leftOut_->setVisible(!made.skipped.empty());
    leftOutHeading_->setText(CSSExportTexts::leftOutHeading(made.skipped.size()));
    // The lines are made afresh each time, since an option such as including restricted fonts can
    // change what is left out. The trailing stretch is taken out here too.
    while (QLayoutItem* item = leftOutLines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CSSExport::Skip& skip : made.skipped) {
        QLabel* line = label(CSSExportTexts::skipLine(skip), TextStyle::caption, ActiveTheme::ink());
        line->setWordWrap(true);
        leftOutLines_->addWidget(line);
    }
    leftOutLines_->addStretch(1);

    messageLabel_->setText(message_.value_or(QString()));
    // With no message the label is hidden and gives its space back to the layout.
    messageLabel_->setVisible(message_.has_value());
}
