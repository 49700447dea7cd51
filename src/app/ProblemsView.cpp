#include "app/ProblemsView.h"

#include "app/SheetParts.h"
#include "theme/ActiveTheme.h"
#include "theme/ThemeStyle.h"
#include "browser/ViewParts.h"
#include "model/AppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setToolTip(text);
}

void MiddleElidedLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setToolTip(text);
    updateGeometry();
    update();
}

void MiddleElidedLabel::setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    update();
}

QString MiddleElidedLabel::shownText() const {
    return fontMetrics().elidedText(text_, mode_, width());
}

QSize MiddleElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

WrappingNameLabel::WrappingNameLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

int WrappingNameLabel::heightForWidth(int width) const {
    return fontMetrics()
        .boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWrapAnywhere | Qt::AlignLeft, text_)
        .height();
}

int WrappingNameLabel::lineCount() const {
    return std::max(1, heightForWidth(width()) / fontMetrics().lineSpacing());
}

QSize WrappingNameLabel::sizeHint() const {
    const int width = fontMetrics().horizontalAdvance(text_) + 1;
    return {width, heightForWidth(width)};
}

QSize WrappingNameLabel::minimumSizeHint() const {
    // A few letters wide; the row decides the rest.
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing()};
}

void WrappingNameLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text_);
}

namespace {

QWidget* problemRow(AppModel& model, const LibraryProblem& problem, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new WrappingNameLabel(ProblemsView::fileName(problem.path), row);
    name->setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));
    ViewParts::setTextColour(name, ActiveTheme::ink());
    texts->addWidget(name);
    // What the sheet's explanation does not already say of every row, such
    // as a name to change, is said in the row.
    if (!problem.reason.isEmpty() && problem.reason != LibraryProblem::engineReason()) {
        auto* reason = new QLabel(problem.reason, row);
        reason->setObjectName(QStringLiteral("problemReason"));
        reason->setTextFormat(Qt::PlainText);
        reason->setWordWrap(true);
        reason->setFont(Typography::uiFont(TextStyle::caption, ActiveTheme::isDark()));
        ViewParts::setTextColour(reason, ActiveTheme::ink());
        texts->addWidget(reason);
    }
    auto* path = new MiddleElidedLabel(problem.path, row);
    path->setFont(Typography::uiFont(TextStyle::caption, ActiveTheme::isDark()));
    QPalette palette = path->palette();
    palette.setColor(QPalette::WindowText, ActiveTheme::muted());
    path->setPalette(palette);
    texts->addWidget(path);
    line->addLayout(texts, 1);
    auto* reveal = new QPushButton(QStringLiteral("Show in Files"), row);
    reveal->setAutoDefault(false);
    const QString file = problem.path;
    QObject::connect(reveal, &QPushButton::clicked, row, [&model, file] { model.desktop->revealInFileManager(file); });
    // Pinned at the row's end, level with the name.
    line->addWidget(reveal, 0, Qt::AlignTop);
    return row;
}

} // namespace

ProblemsView::ProblemsView(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("Problem files"));
    setFixedSize(620, 420);
    SheetParts::fillBackground(this, ActiveTheme::paper());

    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(
        ViewParts::label(QStringLiteral("Problem files"), TextStyle::title2, QFont::DemiBold, ActiveTheme::ink(), this));
    QLabel* explanation = ViewParts::label(
        QStringLiteral("These files are in the library folder, but the font engine cannot read them."),
        TextStyle::body, ActiveTheme::muted(), this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    empty_ = ViewParts::label(emptyText, TextStyle::body, ActiveTheme::ink(), this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    column->addWidget(empty_, 1);
    list_ = new QListWidget(this);
    list_->setMinimumHeight(200);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are as wide as the list; their names wrap instead.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->viewport()->installEventFilter(this);
    column->addWidget(list_, 1);
    refresh();
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::problems)
            refresh();
    });

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    PrimaryButton::apply(done_);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(done_);
    column->addLayout(bottom);
}

void ProblemsView::refresh() {
    const std::vector<LibraryProblem> problems = model_.problems();
    // Rows of files still listed stay where they are; the rest go.
    QSet<QString> listed;
    for (const LibraryProblem& problem : problems)
        listed.insert(problem.path);
    QHash<QString, QListWidgetItem*> shown;
    for (int i = list_->count() - 1; i >= 0; --i) {
        QListWidgetItem* item = list_->item(i);
        const QString path = item->data(Qt::UserRole).toString();
        if (listed.contains(path) && !shown.contains(path)) {
            shown.insert(path, item);
        } else {
            delete list_->takeItem(i);
        }
    }
    int at = 0;
    for (const LibraryProblem& problem : problems) {
        QListWidgetItem* item = shown.value(problem.path);
        if (!item) {
            item = new QListWidgetItem;
            item->setData(Qt::UserRole, problem.path);
            list_->insertItem(at, item);
            list_->setItemWidget(item, problemRow(model_, problem, list_));
            shown.insert(problem.path, item);
        } else if (list_->row(item) != at) {
            // Moved: its row is made again at its new place.
            list_->takeItem(list_->row(item));
            list_->insertItem(at, item);
            list_->setItemWidget(item, problemRow(model_, problem, list_));
        }
        ++at;
    }
    list_->setVisible(!problems.empty());
    empty_->setVisible(problems.empty());
    fitRows();
}

void ProblemsView::fitRows() {
    const int width = list_->viewport()->width();
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        QWidget* row = list_->itemWidget(item);
        const QSize size(width, row->heightForWidth(width));
        if (item->sizeHint() != size)
            item->setSizeHint(size);
    }
}

bool ProblemsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize)
        fitRows();
    return QDialog::eventFilter(watched, event);
}

QString ProblemsView::fileName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}
