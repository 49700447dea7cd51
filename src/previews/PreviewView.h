#pragma once

#include "previews/PreviewLoader.h"

#include <QWidget>

// One family's one-line preview as a widget: as wide as it is given, exactly
// as tall as its frame (rowScale × size × the scaling's height factor). The
// scale is the widget's device pixel ratio and the appearance the active
// theme's. Main thread only.
class PreviewView final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewView(QWidget* parent = nullptr, PreviewQueue* queue = nullptr, PreviewCache* cache = nullptr);

    // What to show; renders when it differs from what is shown.
    void setRequest(const PreviewRequest& request);
    const PreviewRequest& request() const { return loader_.request(); }
    PreviewLoader& loader() { return loader_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    PreviewLoader loader_;
    PreviewRequest pending_;
    bool hasRequest_ = false;
};
