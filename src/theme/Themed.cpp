#include "theme/Themed.h"

#include "theme/ActiveTheme.h"
#include "theme/ThemeStore.h"
#include "theme/Typography.h"

#include <QVBoxLayout>

Themed::Themed(Factory factory, QWidget* parent) : Themed(std::move(factory), ThemeStore::shared(), parent) {}

Themed::Themed(Factory factory, ThemeStore& store, QWidget* parent) : QWidget(parent), factory_(std::move(factory)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&store, &ThemeStore::revisionChanged, this, &Themed::build);
    build();
}

void Themed::build() {
    setUpdatesEnabled(false);
    setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));
    if (content_)
        delete content_.data();
    content_ = factory_();
    if (content_) {
        content_->setParent(this);
        layout()->addWidget(content_);
        content_->show();
    }
    setUpdatesEnabled(true);
    emit built(content_);
}
