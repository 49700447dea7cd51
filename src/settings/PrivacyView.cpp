/*
 * Builds the privacy policy page as one scrolling column of labels. The lines are loaded in the
 * constructor's initializer list; the loop then has each one classified and passes it to entry,
 * which picks font, text format and top margin by its kind. Fonts and colours are those of the
 * theme in effect while the page is made.
 */
#include "settings/PrivacyView.h"

#include "theme/ActiveTheme.h"
#include "theme/Typography.h"
#include "browser/ViewParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* entry(const PrivacyText::Line& line, QWidget* parent) {
    const bool dark = ActiveTheme::isDark();
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // Extra room above a heading, on top of the stack's spacing of 10: a section stands 10 + 8 =
    // 18 below the line before it, a subsection 14.
    int above = 0;
    switch (line.kind) {
    case PrivacyText::Kind::title:
        label->setFont(Typography::uiFont(TextStyle::title1, QFont::DemiBold, dark));
        break;
    case PrivacyText::Kind::section:
        label->setFont(Typography::uiFont(TextStyle::title3, QFont::DemiBold, dark));
        above = 8;
        break;
    case PrivacyText::Kind::subsection:
        label->setFont(Typography::uiFont(TextStyle::headline, dark));
        above = 4;
        break;
    case PrivacyText::Kind::paragraph:
        label->setFont(Typography::uiFont(TextStyle::body, dark));
        break;
    }
    if (line.kind == PrivacyText::Kind::paragraph) {
        // Spaces stay as typed, as they do in a heading.
        label->setTextFormat(Qt::RichText);
        label->setText(QStringLiteral("<span style=\"white-space:pre-wrap\">") + line.text + QStringLiteral("</span>"));
        label->setOpenExternalLinks(true);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    } else {
        // Plain text shows angle brackets and ampersands in a heading as typed instead of reading
        // them as formatting.
        label->setTextFormat(Qt::PlainText);
        label->setText(line.text);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    label->setContentsMargins(0, above, 0, 0);
    ViewParts::setTextColour(label, ActiveTheme::ink());
    return label;
}

} // namespace

PrivacyView::PrivacyView(const QString& path, QWidget* parent)
    : QScrollArea(parent), lines_(PrivacyText::loadLines(path)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(ActiveTheme::paper()));
    page->setPalette(palette);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(1);
    column_ = new QWidget(page);
    column_->setMaximumWidth(columnWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);
    for (const QString& line : lines_) {
        QLabel* label = entry(PrivacyText::classify(line), column_);
        stack->addWidget(label);
        entries_ << label;
    }
    stack->addStretch(1);
    // The factor 100 against 1 gives the column nearly all the width until columnWidth stops it,
    // and the two blanks share the rest: on a page 1000 wide the column takes 680 and 160 stays on
    // either side.
    centring->addWidget(column_, 100);
    centring->addStretch(1);
    // The page has no parent until here; the scroll area takes ownership of it.
    setWidget(page);
}
