/*
 * Builds one family's card and keeps its picker, samples and facts in step with the face in use.
 * Values enter through set, which starts a face load for another family; the loaded faces and the
 * picker then change the chosen face and refresh the same parts. The samples and the measuring
 * both read sampleFamily, so they agree on the face. Two answers arrive late: the faces from a
 * cancellable task, and the metrics from the thread pool, where a generation number drops outdated
 * ones.
 */
#include "previews/ComparePane.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Icons.h"
#include "theme/Typography.h"
#include "model/AppModel.h"
#include "previews/CompareBlock.h"
#include "previews/CompareLayout.h"
#include "previews/PreviewView.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Used for the card's margins and again in updateSamples for the width of the samples, so the two
// stay equal.
constexpr int inset = 14;

QToolButton* barButton(const QString& icon, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    Icons::setIcon(button, icon, ActiveTheme::ink().color(), Icons::barIconSide);
    button->setFixedSize(24, 22);
    button->setToolTip(tip);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

// Changes a copy of the widget's own palette, so its other roles stay as they were.
void colour(QWidget* widget, const QColor& c) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    widget->setPalette(palette);
}

} // namespace

ComparePane::ComparePane(AppModel& model, QWidget* parent, PreviewQueue* queue, PreviewCache* cache)
    : QWidget(parent), model_(model) {
    const bool dark = ActiveTheme::isDark();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(12);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    // One line cut at the tail to its width.
    name_ = new FittedLabel(
        [this](FittedLabel& label) {
            label.setText(
                label.fontMetrics().elidedText(values_.family.name, Qt::ElideRight, std::max(0, label.width())));
        },
        this);
    // Names come from font data; as plain text, any markup in them shows as written.
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(Typography::uiFont(TextStyle::headline, dark));
    // With the Ignored policy the name's length does not count in the layout: the label takes the
    // width the buttons leave, and a long name cannot push them out of the card.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_->setMinimumWidth(0);
    colour(name_, ActiveTheme::ink().color());
    title->addWidget(name_, 1);
    title->addSpacing(4);
    earlier_ = barButton(QStringLiteral("chevron.left"), QStringLiteral("Move earlier"), this);
    later_ = barButton(QStringLiteral("chevron.right"), QStringLiteral("Move later"), this);
    remove_ = barButton(QStringLiteral("xmark"), QStringLiteral("Remove from the compare"), this);
    title->addWidget(earlier_);
    title->addWidget(later_);
    title->addWidget(remove_);
    header->addLayout(title);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setFont(Typography::uiFont(TextStyle::callout, dark));
    colour(subtitle_, ActiveTheme::muted().color());
    header->addWidget(subtitle_);
    picker_ = new QComboBox(this);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Stays hidden until updatePicker finds two or more faces.
    picker_->hide();
    header->addWidget(picker_, 0, Qt::AlignLeft);
    stack->addLayout(header);

    preview_ = new PreviewView(this, queue, cache);
    stack->addWidget(preview_);
    paragraph_ = new CompareBlock(this, queue);
    stack->addWidget(paragraph_);
    alphabet_ = new CompareBlock(this, queue);
    stack->addWidget(alphabet_);

    facts_ = new QGridLayout;
    facts_->setVerticalSpacing(4);
    facts_->setColumnMinimumWidth(0, 84);
    facts_->setColumnStretch(1, 1);
    stack->addLayout(facts_);
    stack->addStretch(1);

    // The three handlers read the family id at the click, so one connection serves whichever
    // family the pane holds. They only ask the model; the pane does not change its own position.
    connect(earlier_, &QToolButton::clicked, this, [this] { model_.moveInCompare(values_.family.id, -1); });
    connect(later_, &QToolButton::clicked, this, [this] { model_.moveInCompare(values_.family.id, +1); });
    connect(remove_, &QToolButton::clicked, this, [this] { model_.removeFromCompare(values_.family.id); });
    // The activated signal comes from the user's choice, not from updatePicker setting the row.
    // Rows follow the order of faces_, so the row is also the index of the face.
    connect(picker_, qOverload<int>(&QComboBox::activated), this, [this](int row) {
        if (row >= 0 && static_cast<std::size_t>(row) < faces_.size()) {
            chooseFace(faces_[static_cast<std::size_t>(row)].id);
        }
    });
}

// Lets go of the face load while the widgets still exist. A measurement under way needs no step
// here, as it holds a QPointer to the pane.
ComparePane::~ComparePane() { facesTask_.reset(); }

QLabel* ComparePane::nameLabel() const {
    return name_;
}

void ComparePane::set(const Values& values) {
    // Must be worked out before values_ is overwritten. hasValues_ makes the first call count as a
    // new family whatever its id.
    const bool newFamily = !hasValues_ || values.family.id != values_.family.id;
    values_ = values;
    hasValues_ = true;
    setFixedWidth(static_cast<int>(std::lround(values.width)));
    setAccessibleName(values.family.name);
    updateHeader();
    if (newFamily) {
        // The old faces go before updateSamples runs, so a face of the former family cannot end up
        // in the new family's samples; until the load ends they draw the representative face from
        // the record.
        faces_.clear();
        faceID_.reset();
        updatePicker();
        loadFaces();
    }
    // These run on every call, also for a mere change of text, size or width. The sample blocks
    // and measure compare keys first, so unchanged work is not started again.
    updateSamples();
    updateFacts();
    measure();
}

void ComparePane::loadFaces() {
    facesTask_.reset();
    // A copy, because values_ may change while the task waits.
    const FamilySummary family = values_.family;
    facesTask_ = TaskHandle::start(this, [this, family](CancelToken token) -> QCoro::Task<void> {
        QCoro::Task<std::vector<FaceDetail>> task = model_.faces(family);
        std::vector<FaceDetail> loaded = co_await task;
        // Checked after the wait and before the pane is touched: a cancelled load must not store
        // its faces over those of a family set since.
        if (token.isCancelled()) {
            co_return;
        }
        setFaces(std::move(loaded));
    });
}

void ComparePane::setFaces(std::vector<FaceDetail> faces) {
    faces_ = std::move(faces);
    // Any earlier choice is replaced. With no faces the id is empty, the picker has no row, and
    // the samples keep the family's own path and index.
    faceID_ = CompareLayout::chosenFace(values_.family, faces_);
    updatePicker();
    updateSamples();
    measure();
}

void ComparePane::chooseFace(std::int64_t id) {
    faceID_ = id;
    updatePicker();
    updateSamples();
    measure();
}

// Works on a copy, so values_ keeps the real representative face, which chosenFace needs. With
// Regular as representative and Bold chosen, the copy carries Bold's path and index; an id found
// in no face leaves the copy unchanged.
FamilySummary ComparePane::sampleFamily() const {
    FamilySummary family = values_.family;
    if (faceID_) {
        for (const FaceDetail& face : faces_) {
            if (face.id == *faceID_) {
                family.repPath = face.path;
                family.repFaceIndex = face.faceIndex;
                break;
            }
        }
    }
    return family;
}

void ComparePane::measure() {
    const FamilySummary family = sampleFamily();
    const QString key = CompareLayout::measureKey(family.repPath, family.repFaceIndex);
    if (key == measuredKey_) {
        return;
    }
    // Stored before the work starts, so further calls for the same face return early while it
    // runs, and also after it could not be opened.
    measuredKey_ = key;
    // If face A gets number 1 and the user then picks B, which gets 2, A's late answer still
    // carries 1 and is dropped.
    const std::uint64_t generation = ++measureGeneration_;
    // Measuring reads the font file: a task of its own, off the main thread,
    // whose answer counts only while the pane still wants it.
    QPointer<ComparePane> self(this);
    QThreadPool::globalInstance()->start([self, generation, path = family.repPath,
                                          index = static_cast<int>(family.repFaceIndex)] {
        std::optional<Compare::Metrics> result = Compare::metrics(path, index);
        // The answer is posted to the application object, since the pane may be gone by then. The
        // pointer is tested and used on the main thread, where the pane is also destroyed, so it
        // cannot vanish in between.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, result] {
                if (self && self->measureGeneration_ == generation) {
                    self->metrics_ = result;
                    self->updateFacts();
                }
            },
            Qt::QueuedConnection);
    });
}

void ComparePane::updateHeader() {
    const QString name = values_.family.name;
    name_->setToolTip(name);
    // The label's width may not have changed, so the new name needs an explicit fit.
    name_->refit();
    // The index counts from 0. Of three families, the one at 0 cannot move earlier and the one at
    // 2 cannot move later, as 2 is not below 3 - 1.
    earlier_->setEnabled(values_.index > 0);
    later_->setEnabled(values_.index < values_.count - 1);
    remove_->setEnabled(true);
    earlier_->setAccessibleName(QStringLiteral("Move ") + name + QStringLiteral(" earlier"));
    later_->setAccessibleName(QStringLiteral("Move ") + name + QStringLiteral(" later"));
    remove_->setAccessibleName(QStringLiteral("Remove ") + name + QStringLiteral(" from the compare"));
    subtitle_->setText(CompareLayout::subtitle(values_.family));
    picker_->setAccessibleName(QStringLiteral("Style of ") + name);
}

void ComparePane::updatePicker() {
    // Clearing and refilling moves the current row several times; the blocker keeps those steps
    // from being signalled as changes.
    const QSignalBlocker block(picker_);
    picker_->clear();
    int current = 0;
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        picker_->addItem(CompareLayout::styleTitle(faces_[i]));
        if (faceID_ && faces_[i].id == *faceID_) {
            current = static_cast<int>(i);
        }
    }
    // Without faces, -1 means no current row; an id that matches no face falls back to row 0.
    picker_->setCurrentIndex(faces_.empty() ? -1 : current);
    picker_->setVisible(faces_.size() >= 2);
}

void ComparePane::updateSamples() {
    const FamilySummary family = sampleFamily();
    // The samples fit the card's content, inside its insets: set to the
    // whole column they would run past the card's edge.
    const double width = std::max(0.0, values_.width - 2 * inset);
    PreviewRequest request;
    request.family = family;
    request.text = values_.text;
    request.size = values_.size;
    request.width = width;
    request.scaling = values_.scaling;
    preview_->setRequest(request);
    // Only the preview above follows the chosen size. This block and the next keep fixed sizes and
    // line limits, so the cards of a comparison stay alike at any slider position.
    paragraph_->set(family, text(PreviewPreset::paragraph), 15, width, values_.scaling, 6);
    alphabet_->set(family, text(PreviewPreset::alphabet) + QLatin1Char(' ') + text(PreviewPreset::numbers), 20, width,
                   values_.scaling, 4);
}

void ComparePane::updateFacts() {
    const bool dark = ActiveTheme::isDark();
    const QFont font = Typography::uiFont(TextStyle::callout, dark);
    const auto facts = CompareLayout::facts(values_.family, metrics_);
    // The rows are made once and kept: a measurement that arrives, or a new
    // theme, changes their texts and colours; a row not needed now is hidden.
    while (factRows_.size() < facts.size()) {
        auto* left = new QLabel(this);
        left->setFixedWidth(84);
        auto* right = new QLabel(this);
        right->setTextFormat(Qt::PlainText);
        // Taken before the pair is added, so a row's place in the grid equals its index in
        // factRows_.
        const int row = static_cast<int>(factRows_.size());
        facts_->addWidget(left, row, 0, Qt::AlignLeft | Qt::AlignBaseline);
        facts_->addWidget(right, row, 1, Qt::AlignLeft | Qt::AlignBaseline);
        factRows_.emplace_back(left, right);
    }
    // Goes through the rows made, not the facts, so leftovers get hidden: when eight rows exist
    // and a new face gives no metrics, the last four disappear.
    for (std::size_t i = 0; i < factRows_.size(); ++i) {
        const auto [left, right] = factRows_[i];
        const bool used = i < facts.size();
        left->setVisible(used);
        right->setVisible(used);
        if (!used) {
            continue;
        }
        left->setText(facts[i].first);
        left->setFont(font);
        colour(left, ActiveTheme::muted().color());
        right->setText(facts[i].second);
        right->setFont(font);
        colour(right, ActiveTheme::ink().color());
    }
}

std::vector<std::pair<QString, QString>> ComparePane::shownFacts() const {
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& [left, right] : factRows_) {
        // Tests isHidden rather than isVisible, because labels in a window not yet shown are not
        // visible though their rows are in use.
        if (!left->isHidden()) {
            rows.emplace_back(left->text(), right->text());
        }
    }
    return rows;
}

void ComparePane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(card, 10, 10);
    // The fill comes first so that the border is drawn over its edge.
    painter.fillPath(outline, ActiveTheme::surface().color());
    painter.setPen(QPen(ActiveTheme::rule().color(), 1));
    painter.drawPath(outline);
}

