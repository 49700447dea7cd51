/*
 * Builds two hosts for a SuggestionShelf: a window tied to an optional seed family, and a section
 * that opens and closes. Both reconcile through one method, updateBody or apply, which compares
 * the wanted state with what is built and makes or drops the shelf only when they differ. The
 * window runs its method when the model reports changed families, the section after a click has
 * stored the new setting. In both, the scroll area owns the shelf or the body around it, so the
 * raw pointers must be cleared or replaced whenever that widget goes.
 */
#include "suggestions/SuggestionsWindow.h"

#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/Typography.h"
#include "browser/ViewParts.h"
#include "suggestions/SuggestionShelf.h"
#include "suggestions/SuggestionTexts.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

namespace {

// Paper out to the window's edges.
void paintPaper(QWidget* widget) {
    // A plain child widget does not paint its palette's Window colour unless auto fill is on. The
    // palette is then changed as a copy and set back, which keeps its other roles.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ActiveTheme::paper());
    widget->setPalette(palette);
}

QScrollArea* verticalScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    // The content follows the viewport's width, so long lines can wrap and no sideways scrolling
    // is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

} // namespace

SuggestionsWindow::SuggestionsWindow(AppModel& model, QString seedName, SuggestionEngine& engine, QWidget* parent)
    : QWidget(parent), model_(model), seedName_(std::move(seedName)), engine_(engine) {
    paintPaper(this);
    setWindowTitle(title());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget(this);
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(16, 16, 16, 16);
    lines->setSpacing(4);
    lines->addWidget(ViewParts::label(title(), TextStyle::title2, QFont::DemiBold, ActiveTheme::ink(), header));
    lines->addWidget(ViewParts::label(QStringLiteral("Google Fonts picked to match the fonts you own."), TextStyle::body,
                                      ActiveTheme::muted(), header));
    stack->addWidget(header);
    stack->addWidget(ViewParts::divider(this));
    scroll_ = verticalScroll(this);
    stack->addWidget(scroll_, 1);

    // Passing this as the context ends the connection with the window, so the lambda never runs on
    // a destroyed one.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::families) {
            updateBody();
        }
    });
    // Must come after scroll_ is made, since updateBody hands the body to it.
    updateBody();
}

QString SuggestionsWindow::title() const { return SuggestionsWindowRules::title(seedName_); }

void SuggestionsWindow::updateBody() {
    // Looked up afresh each time by name. The result is a copy, so it does not depend on the
    // model's list staying put.
    const std::optional<FamilySummary> seed = SuggestionsWindowRules::seed(model_.families(), seedName_);
    const bool gone = !seedName_.isEmpty() && !seed;
    // The shelf is made again only when its seed changes, so its tasks keep
    // running through other changes of the library.
    if (builtFor_ && builtFor_->has_value() == seed.has_value() && (!seed || (*builtFor_)->id == seed->id) &&
        (gone == (gone_ != nullptr))) {
        return;
    }
    // Reached on the first call, when builtFor_ is still unset, and when the seed appears, leaves
    // or gets another id. Seed id 7 followed by id 7 returned above, even if other fields of the
    // summary changed; id 7 followed by no seed comes here and builds the gone line.
    builtFor_ = seed;
    // Both pointers lead into the old body, which setWidget deletes below. Clearing them first
    // leaves just the one made for the new body set.
    shelf_ = nullptr;
    gone_ = nullptr;
    auto* body = new QWidget;
    paintPaper(body);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(16, 16, 16, 16);
    if (gone) {
        gone_ = ViewParts::label(SuggestionsWindowRules::goneLine(seedName_), TextStyle::body, ActiveTheme::muted(), body);
        gone_->setWordWrap(true);
        stack->addWidget(gone_);
    } else {
        shelf_ = new SuggestionShelf(model_, seed, engine_, body);
        stack->addWidget(shelf_);
    }
    // Takes up spare height, so a short body stays at the top of the window.
    stack->addStretch(1);
    // The old body and its shelf go: their tasks stop.
    scroll_->setWidget(body);
}

// ----- For You section -----

namespace {

// The header's label: a chevron turned a quarter turn while open, then
// "For You".
class ForYouHeader final : public QToolButton {
public:
    explicit ForYouHeader(QWidget* parent) : QToolButton(parent) {
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    void setOpen(bool open) {
        open_ = open;
        updateGeometry();
        update();
    }
    // Must agree with paintEvent, which starts the text at 12 + 6 = 18. If the words are 50 wide,
    // the hint is 12 + 6 + 50 + 4 = 72, which leaves 54 for them.
    QSize sizeHint() const override {
        const QFont font = Typography::uiFont(TextStyle::headline, ActiveTheme::isDark());
        const QFontMetrics metrics(font);
        return {chevronSide + 6 + metrics.horizontalAdvance(QStringLiteral("For You")) + 4,
                std::max(metrics.height(), chevronSide) + 4};
    }

protected:
    // The base class is not called, so the button shows just the chevron and the words, without a
    // frame or hover effect.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap chevron =
            Icons::pixmap(QStringLiteral("chevron.right"), ActiveTheme::ink(), chevronSide, devicePixelRatioF());
        const QPointF centre(chevronSide / 2.0, height() / 2.0);
        painter.save();
        // With the origin at the chevron's centre, the turn leaves it in place; the pixmap is then
        // drawn from (-6, -6). A positive angle turns clockwise, so the right-pointing chevron
        // points down when open.
        painter.translate(centre);
        if (open_) {
            painter.rotate(90);
        }
        painter.drawPixmap(QPointF(-chevronSide / 2.0, -chevronSide / 2.0), chevron);
        // Undoes the shift and the turn before the text is drawn; otherwise the words would be
        // moved and rotated too.
        painter.restore();
        painter.setFont(Typography::uiFont(TextStyle::headline, ActiveTheme::isDark()));
        painter.setPen(QColor(ActiveTheme::ink()));
        painter.drawText(QRect(chevronSide + 6, 0, width() - chevronSide - 6, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("For You"));
    }

private:
    static constexpr int chevronSide = 12;
    bool open_ = false;
};

} // namespace

GoogleForYouShelf::GoogleForYouShelf(AppModel& model, SuggestionEngine& engine, QWidget* parent)
    : QWidget(parent), model_(model), engine_(engine) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 10, 16, 10);
    stack->setSpacing(8);
    header_ = new ForYouHeader(this);
    header_->setAccessibleName(QStringLiteral("For You"));
    stack->addWidget(header_, 0, Qt::AlignLeft);
    scroll_ = verticalScroll(this);
    scroll_->setMaximumHeight(380);
    stack->addWidget(scroll_);
    connect(header_, &QToolButton::clicked, this, [this] {
        // The setting is the only record of the state: the click stores the opposite value and
        // apply reads it back.
        model_.defaults().setValue(showKey, !isOpen());
        apply();
    });
    apply();
}

// A setting that was never stored counts as open.
bool GoogleForYouShelf::isOpen() const { return model_.defaults().boolValue(showKey).value_or(true); }

void GoogleForYouShelf::apply() {
    const bool open = isOpen();
    // The cast holds because header_ is assigned only in the constructor, from a ForYouHeader.
    static_cast<ForYouHeader*>(header_)->setOpen(open);
    header_->setToolTip(SuggestionsWindowRules::forYouHelp(open));
    header_->setAccessibleDescription(SuggestionsWindowRules::forYouValue(open));
    // Testing shelf_ as well makes repeated calls harmless: a shelf that already matches the
    // setting is kept.
    if (open && !shelf_) {
        shelf_ = new SuggestionShelf(model_, std::nullopt, engine_);
        scroll_->setWidget(shelf_);
    } else if (!open && shelf_) {
        // takeWidget gives ownership back to the caller, so the shelf must be deleted here.
        // Closing therefore destroys it instead of hiding it, and opening again builds a new one.
        delete scroll_->takeWidget();
        shelf_ = nullptr;
    }
    scroll_->setVisible(open);
}
