#include "app/MissingBanner.h"

#include "app/SheetParts.h"
#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "browser/ViewParts.h"
#include "model/AppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

MissingBanner::MissingBanner(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    SheetParts::fillBackground(this, ActiveTheme::surface());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 7, 14, 7);
    auto* icon = new IconView(QStringLiteral("exclamationmark.triangle.fill"), ActiveTheme::review(),
                              Icons::barIconSide, this);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    text_ = ViewParts::label(QString(), TextStyle::callout, ActiveTheme::ink(), this);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    repair_ = new QPushButton(QStringLiteral("Repair"), this);
    repair_->setFont(Typography::uiFont(TextStyle::callout, ActiveTheme::isDark()));
    row->addWidget(repair_, 0, Qt::AlignVCenter);
    connect(repair_, &QPushButton::clicked, this, [this] { model_.repairMoved(); });
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::missingActive) {
            refresh();
        }
    });
    refresh();
}

QString MissingBanner::text(qsizetype count) {
    return QString::number(count) + QStringLiteral(" active font files have moved or been deleted.");
}

bool MissingBanner::shouldShow(const AppModel& model) {
    return !model.missingActive().isEmpty();
}

void MissingBanner::refresh() {
    text_->setText(text(model_.missingActive().size()));
}
