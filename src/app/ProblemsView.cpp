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

namespace {

QWidget* problemRow(AppModel& model, const LibraryProblem& problem, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = ViewParts::label(ProblemsView::fileName(problem.path), TextStyle::body, ActiveTheme::ink(), row);
    name->setWordWrap(true);
    texts->addWidget(name);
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
    line->addWidget(reveal);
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

    const std::vector<LibraryProblem> problems = model_.problems();
    if (problems.empty()) {
        empty_ = ViewParts::label(emptyText, TextStyle::body, ActiveTheme::ink(), this);
        empty_->setAlignment(Qt::AlignCenter);
        empty_->setWordWrap(true);
        column->addWidget(empty_, 1);
    } else {
        list_ = new QListWidget(this);
        list_->setMinimumHeight(200);
        list_->setSelectionMode(QAbstractItemView::NoSelection);
        list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (const LibraryProblem& problem : problems) {
            auto* item = new QListWidgetItem(list_);
            item->setData(Qt::UserRole, problem.path);
            QWidget* row = problemRow(model_, problem, list_);
            item->setSizeHint(row->sizeHint());
            list_->setItemWidget(item, row);
        }
        column->addWidget(list_, 1);
    }

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    PrimaryButton::apply(done_);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(done_);
    column->addLayout(bottom);
}

QString ProblemsView::fileName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}
