/*
 * Builds the widgets for linked font libraries and the short texts they show. The sheet, the rows
 * and the progress view keep a reference to the same AppModel, which must outlive them: clicks
 * call the model, and its changed signal with linkProgress makes rows and progress views read the
 * state again. While linkProgress holds a value, a row's buttons are disabled and the progress
 * view is visible. The widgets keep no flag of their own for a running task, so they follow the
 * model whoever started it.
 */
#include "settings/LinkViews.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Typography.h"
#include "model/AppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace LinkViews {

// Picks the first step the distance fits. Below a day it counts elapsed seconds, rounded down:
// 5400 seconds give 5400 / 3600 = 1, "1 hour ago". From a day on it counts calendar days in local
// time, so 25 hours from Monday 23:30 to Wednesday 00:30 are "2 days ago", while 46 hours from
// Monday 01:00 to Tuesday 23:00 are "yesterday". A date after now takes the "in" and "next" forms.
QString relativeDate(const QDateTime& date, const QDateTime& now) {
    const qint64 seconds = date.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 span = past ? seconds : -seconds;
    // Only minutes and hours can reach this with n equal to 1; the larger units have phrases such
    // as "yesterday" or "last week" for a single one.
    const auto phrase = [past](qint64 n, const char* unit) {
        const QString words = QString::number(n) + QLatin1Char(' ') + QLatin1String(unit) + (n == 1 ? "" : "s");
        return past ? words + QStringLiteral(" ago") : QStringLiteral("in ") + words;
    };
    if (span < 60) {
        return QStringLiteral("now");
    }
    if (span < 3600) {
        return phrase(span / 60, "minute");
    }
    if (span < 86400) {
        return phrase(span / 3600, "hour");
    }
    const qint64 days = date.toLocalTime().date().daysTo(now.toLocalTime().date());
    const qint64 dayspan = days >= 0 ? days : -days;
    // Zero is possible too: on a 25-hour day at the end of summer time, two moments a full 24
    // hours apart can share a date.
    if (dayspan <= 1) {
        return past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
    }
    if (dayspan < 7) {
        return phrase(dayspan, "day");
    }
    if (dayspan < 14) {
        return past ? QStringLiteral("last week") : QStringLiteral("next week");
    }
    // 14 to 30 days give 2 to 4 weeks, as the division rounds down: 20 / 7 = 2.
    if (dayspan < 31) {
        return phrase(dayspan / 7, "week");
    }
    if (dayspan < 62) {
        return past ? QStringLiteral("last month") : QStringLiteral("next month");
    }
    // 62 to 364 days give 2 to 12 months of 30 days each.
    if (dayspan < 365) {
        return phrase(dayspan / 30, "month");
    }
    if (dayspan < 730) {
        return past ? QStringLiteral("last year") : QStringLiteral("next year");
    }
    return phrase(dayspan / 365, "year");
}

QString detailLine(const LibrarySource::Manifest& manifest, const QDateTime& now) {
    QString line = QString::number(manifest.fontCount) + QStringLiteral(" font files");
    if (manifest.lastRefresh) {
        line += QStringLiteral(", refreshed ") + relativeDate(*manifest.lastRefresh, now);
    }
    return line;
}

} // namespace LinkViews

namespace {

// Plain text is set explicitly because QLabel would otherwise guess the format and could render
// markup found in the text. Font and colour are taken from the theme once, when the label is made.
QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Typography::uiFont(TextStyle::callout, ActiveTheme::isDark()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(ActiveTheme::muted()));
    label->setPalette(palette);
    return label;
}

} // namespace

MiddleCutLabel::MiddleCutLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The size hint depends on the text, so the layout is told as well as the painter. The accessible
// name carries the full text even when the painted line is cut.
void MiddleCutLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    QWidget::update();
}

QSize MiddleCutLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

// Room for three ellipses is enough, so a long text cannot force the window wide; the layout may
// shrink the label far below its size hint.
QSize MiddleCutLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

// The text is cut anew at each paint for the width of that moment, so text_ stays whole and
// resizing needs no handling of its own.
void MiddleCutLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text_, Qt::ElideMiddle, width()));
}

AddLinkSheet::AddLinkSheet(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("Add a Font Library from a Link"));
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Add a Font Library from a Link"), this);
    title->setFont(Typography::uiFont(TextStyle::headline, ActiveTheme::isDark()));
    layout->addWidget(title);
    layout->addWidget(mutedLabel(
        QStringLiteral("Paste a link to a GitHub repo, a Google Cloud Storage or S3 bucket, or a zip file. Kestova "
                       "downloads its font files and any license file into its own folder and keeps them in your list."),
        this));
    link_ = new QLineEdit(this);
    link_->setPlaceholderText(QStringLiteral("Paste a link"));
    layout->addWidget(link_);
    token_ = new QLineEdit(this);
    token_->setEchoMode(QLineEdit::Password);
    token_->setPlaceholderText(QStringLiteral("Access token for a private GitHub repo or bucket (optional)"));
    layout->addWidget(token_);
    layout->addWidget(mutedLabel(QStringLiteral("A token is saved in your keyring and sent only to GitHub or Google. "
                                                "Public links need none."),
                                 this));

    const SheetButtons buttons = sheetButtons(this, QStringLiteral("Add"));
    add_ = buttons.confirm;
    layout->addLayout(buttons.row);

    // The lambda uses add_, so it can run only after the buttons exist. The direct call sets the
    // button's first state, since textChanged does not fire until the field is edited.
    const auto check = [this] { add_->setEnabled(LibrarySource::Link::parse(link_->text()).has_value()); };
    check();
    connect(link_, &QLineEdit::textChanged, this, check);
    connect(add_, &QPushButton::clicked, this, &AddLinkSheet::addIfValid);
    connect(link_, &QLineEdit::returnPressed, this, &AddLinkSheet::addIfValid);
}

// Parses again because the Return key in the link field arrives here directly, whatever the state
// of the Add button.
void AddLinkSheet::addIfValid() {
    if (!LibrarySource::Link::parse(link_->text())) {
        return;
    }
    model_.addLink(link_->text(), token_->text());
    accept();
}

// The row keeps its own manifest and does not replace it later, so font count and license text
// stay those it was built with. The detail label starts empty and is filled by refreshState, which
// needs the labels and buttons to exist and therefore runs last.
LibrarySourceRow::LibrarySourceRow(AppModel& model, LibrarySource::Manifest source, QWidget* parent)
    : QWidget(parent), model_(model), source_(std::move(source)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* top = new QHBoxLayout;
    auto* name = new QLabel(source_.link.displayName(), this);
    name->setTextFormat(Qt::PlainText);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(name);
    top->addStretch(1);
    refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
    remove_ = new QPushButton(QStringLiteral("Remove"), this);
    top->addWidget(refresh_);
    top->addWidget(remove_);
    layout->addLayout(top);
    detail_ = mutedLabel(QString(), this);
    license_ = mutedLabel(LibrarySource::licenseSummary(source_), this);
    layout->addWidget(detail_);
    layout->addWidget(license_);

    connect(refresh_, &QPushButton::clicked, this, [this] { model_.refreshLinks(source_); });
    connect(remove_, &QPushButton::clicked, this, [this] { model_.removeLink(source_); });
    // With this as the context object, the connection ends when the row is destroyed, so a later
    // change in the model does not reach a dead row.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::linkProgress) {
            refreshState();
        }
    });
    refreshState();
}

QString LibrarySourceRow::detailText() const {
    return detail_->text();
}

QString LibrarySourceRow::licenseText() const {
    return license_->text();
}

// Also words the refresh date anew against the current time, so "now" can turn into "5 minutes
// ago" when link progress changes.
void LibrarySourceRow::refreshState() {
    detail_->setText(LinkViews::detailLine(source_, QDateTime::currentDateTimeUtc()));
    const bool idle = !model_.linkProgress().has_value();
    refresh_->setEnabled(idle);
    remove_->setEnabled(idle);
}

LinkProgressView::LinkProgressView(AppModel& model, Style style, QWidget* parent)
    : QWidget(parent), model_(model), style_(style) {
    auto* layout = new QHBoxLayout(this);
    if (style_ == Style::banner) {
        layout->setContentsMargins(16, 8, 16, 8);
        layout->setSpacing(10);
        setAccessibleName(QStringLiteral("Linked library progress"));
    } else {
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(new Spinner(this));
    label_ = new MiddleCutLabel(this);
    if (style_ == Style::banner) {
        QPalette palette = label_->palette();
        palette.setColor(QPalette::WindowText, QColor(ActiveTheme::ink()));
        label_->setPalette(palette);
    }
    // The stretch gives the label the spare width, while the fixed size policy keeps Cancel at its
    // own size however long the progress text is.
    layout->addWidget(label_, 1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (style_ == Style::banner) {
        cancel_->setToolTip(QStringLiteral("Stops the download. Refresh finishes it later."));
    }
    layout->addWidget(cancel_);
    // Cancel only asks the model to stop. The view hides once linkProgress is empty and the model
    // reports the change.
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.stopLinkTask(); });
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::linkProgress) {
            refreshState();
        }
    });
    refreshState();
}

QString LinkProgressView::text() const {
    return label_->text();
}

// Visibility follows whether there is a value, not whether it has text: an empty progress string
// still shows the spinner and Cancel.
void LinkProgressView::refreshState() {
    const std::optional<QString> progress = model_.linkProgress();
    label_->setText(progress.value_or(QString()));
    setVisible(progress.has_value());
}

void LinkProgressView::paintEvent(QPaintEvent* event) {
    if (style_ == Style::banner) {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(ActiveTheme::accentWash()));
    }
    QWidget::paintEvent(event);
}
