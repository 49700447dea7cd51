/*
 * Shows the focused family's details, or a hint in their place, in a side pane whose width the
 * user drags, and asks for confirmation in a modal delete sheet. Model changes reach refresh,
 * which swaps between the detail view and the hint label. Drags go from GrabArea to dragMoved and
 * dragEnded; the width lives in the user defaults, so preferredWidth reads back what a drag has
 * just stored. DeleteSheet is independent of the pane and leaves the deletion to the callback it
 * is given.
 */
#include "app/DetailsPane.h"

#include "app/ContentParts.h"
#include "theme/ActiveTheme.h"
#include "theme/Typography.h"
#include "model/AppModel.h"
#include "platform/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The 9-pixel grab area; it turns mouse drags into the pane's drag calls.
class GrabArea final : public QWidget {
public:
    GrabArea(DetailsPane& pane, QWidget* parent) : QWidget(parent), pane_(pane) {
        setCursor(Qt::SizeHorCursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            pressX_ = event->globalPosition().x();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressX_)
            return;
        // Measured in global coordinates because the grab area moves along with the pane's edge
        // during a drag. After a press at 500, a move to 499.5 is ignored and one to 498 sends -2.
        // Once dragging, small distances count too, so the edge can be brought back to its start.
        const double translation = event->globalPosition().x() - *pressX_;
        if (!dragging_ && std::abs(translation) < 1)
            return; // a drag starts after one pixel
        dragging_ = true;
        pane_.dragMoved(translation);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (dragging_)
            pane_.dragEnded();
        pressX_.reset();
        dragging_ = false;
    }

private:
    DetailsPane& pane_;
    std::optional<double> pressX_;
    bool dragging_ = false;
};

} // namespace

DetailsPane::DetailsPane(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), dragStart_(this, std::nullopt) {
    auto* row = new QHBoxLayout(this);
    // The 1-pixel handle strip at the leading edge.
    row->setContentsMargins(1, 0, 0, 0);
    row->setSpacing(0);
    // As a sibling of the pane, the area can reach across the pane's left edge; as a child, the
    // case without a parent, it is clipped there.
    grab_ = new GrabArea(*this, parent ? parent : this);
    grab_->setAccessibleName(QString());
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::focusedID || property == ModelProperty::visible)
            refresh();
    });
    refresh();
}

double DetailsPane::preferredWidth() const {
    return DetailsPaneRules::storedWidth(model_.defaults().doubleValue(widthKey));
}

QString DetailsPane::hintText() const {
    return DetailsPaneRules::hint(content_);
}

void DetailsPane::refresh() {
    const std::optional<FamilySummary> focused = model_.focusedFamily();
    bool inList = false;
    if (focused) {
        for (const auto& row : model_.visible())
            if (row.id == focused->id) {
                inList = true;
                break;
            }
    }
    const auto content = DetailsPaneRules::content(inList, model_.visible().size() == 0);
    if (content == DetailsPaneRules::Content::family) {
        // One detail view, handed each new family.
        if (!detail_) {
            detail_ = ContentParts::familyDetail(model_, this);
            layout()->addWidget(detail_);
        }
        // Dereferencing focused relies on the rules choosing family solely when inList is true,
        // which implies a focused family.
        ContentParts::showFamily(detail_, *focused);
        detail_->show();
        if (hint_)
            hint_->hide();
    } else {
        if (!hint_) {
            hint_ = new QLabel(this);
            hint_->setTextFormat(Qt::PlainText);
            hint_->setWordWrap(true);
            hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            hint_->setContentsMargins(16, 16, 16, 16);
            QPalette palette = hint_->palette();
            palette.setColor(QPalette::WindowText, ActiveTheme::muted());
            hint_->setPalette(palette);
            layout()->addWidget(hint_);
        }
        hint_->setText(DetailsPaneRules::hint(content));
        hint_->show();
        if (detail_)
            detail_->hide();
    }
    content_ = content;
}

void DetailsPane::dragMoved(double translation) {
    // translation counts from the press, not from the last move, so it applies to the width at the
    // drag's start. With a start of 300 and moves of 10 and then 20, the second uses 300 and 20;
    // using the stored width would count the first 10 twice.
    const double start = dragStart_.get().value_or(preferredWidth());
    if (!dragStart_.get())
        dragStart_.set(start);
    model_.defaults().setValue(widthKey, DetailsPaneRules::dragWidth(start, translation));
    updateGeometry();
    if (parentWidget())
        QCoreApplication::postEvent(parentWidget(), new QEvent(QEvent::LayoutRequest));
}

void DetailsPane::dragEnded() {
    // The width is already stored; clearing the start makes the next drag begin from it.
    dragStart_.set(std::nullopt);
}

void DetailsPane::placeGrabArea() {
    if (grab_->parentWidget() == this) {
        // Own coordinates here, the parent's below. With an integer grabWidth of 9, the child form
        // covers 5 pixels inside the pane, and the sibling form of a pane at x 700 covers 696 to
        // 704.
        grab_->setGeometry(0, 0, DetailsPaneRules::grabWidth / 2 + 1, height());
    } else {
        grab_->setGeometry(x() - DetailsPaneRules::grabWidth / 2, y(), DetailsPaneRules::grabWidth, height());
        grab_->raise();
    }
    grab_->setVisible(isVisible());
}

void DetailsPane::moveEvent(QMoveEvent*) {
    placeGrabArea();
}

void DetailsPane::resizeEvent(QResizeEvent*) {
    placeGrabArea();
}

void DetailsPane::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ActiveTheme::paper().color());
}

// ----- delete sheet -----

DeleteSheet::DeleteSheet(const QString& title, const QString& message, const QString& action,
                         std::function<void()> remove, QWidget* parent)
    : QDialog(parent) {
    setModal(true);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ActiveTheme::surface());
    setPalette(palette);

    const bool dark = ActiveTheme::isDark();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    // The sheet takes its size from the layout: 20 + 400 + 20 gives the 440 set above, and the
    // height follows the wrapped text.
    column->setSizeConstraint(QLayout::SetFixedSize);
    const auto text = [&](const QString& value, QFont font) {
        auto* label = new QLabel(value, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        label->setFont(font);
        label->setFixedWidth(400);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, ActiveTheme::ink());
        label->setPalette(p);
        return label;
    };
    column->addWidget(text(title, Typography::uiFont(TextStyle::headline, dark)));
    QLabel* body = text(message, Typography::uiFont(TextStyle::body, dark));
    body->setContentsMargins(0, 0, 0, 8);
    column->addWidget(body);

    const auto capsule = [&](const QString& label, const QColor& fill, const QColor& ink, bool semibold) {
        auto* button = new QPushButton(label, this);
        // With no default button, Return pressed while neither button holds the focus chooses
        // nothing.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setMinimumHeight(30);
        button->setFixedWidth(400);
        button->setFlat(true);
        QFont font = Typography::uiFont(TextStyle::body, semibold ? QFont::DemiBold : QFont::Normal, dark);
        button->setFont(font);
        // 15 is half the 30-pixel height, which rounds the ends fully. name() gives #RRGGBB, so an
        // alpha in either colour is dropped.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                             "border-radius: 15px; min-height: 30px; }")
                                  .arg(fill.name(), ink.name()));
        return button;
    };
    delete_ = capsule(action, ActiveTheme::rgb(0x9B1C1C), Qt::white, true);
    cancel_ = capsule(QStringLiteral("Cancel"), ActiveTheme::selection(), ActiveTheme::ink(), false);
    column->addWidget(delete_);
    column->addWidget(cancel_);
    connect(delete_, &QPushButton::clicked, this, [this, remove = std::move(remove)] {
        // The callback runs before accept, so its work is done when the dialog reports acceptance;
        // an empty function just closes the sheet.
        if (remove)
            remove();
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void DeleteSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Armed anew at each showing: focus is cleared now and once more after the first activation.
    // Later activations leave it alone, so a button reached by Tab keeps it.
    clearFocusOnce_ = true;
    clearFocusSoon();
}

bool DeleteSheet::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // The window system focuses a control as the sheet becomes active; once,
    // right after, neither button holds the focus.
    if (event->type() == QEvent::WindowActivate && clearFocusOnce_) {
        clearFocusOnce_ = false;
        clearFocusSoon();
    }
    return handled;
}

void DeleteSheet::clearFocusSoon() {
    // A zero timer runs once control is back in the event loop, after the focus change in
    // progress. With the sheet as context, it is dropped if the sheet is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (QWidget* focus = focusWidget())
            focus->clearFocus();
    });
}
