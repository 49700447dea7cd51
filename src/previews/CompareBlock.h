#pragma once

#include "model/PreviewSettings.h"
#include "previews/PreviewQueue.h"
#include "records/LibraryRecords.h"

#include <QImage>
#include <QWidget>

#include <memory>

// A sample block of the comparison window: several lines of text set in one
// face (Compare::renderBlock) through the preview queue, kept in the block
// itself rather than the preview cache. At least size × 1.4 tall; empty
// space until an image exists. Renders again when its key changes (face,
// text, whole-point size and width, scale, appearance, scaling, lines).
class CompareBlock final : public QWidget {
    Q_OBJECT
public:
    explicit CompareBlock(QWidget* parent = nullptr, PreviewQueue* queue = nullptr);
    ~CompareBlock() override;

    // The family is read for repPath, repFaceIndex and name only.
    void set(const FamilySummary& family, const QString& text, double size, double width, PreviewScaling scaling,
             int maxLines);

    const QImage& image() const { return image_; }
    const QString& key() const { return key_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void cancel();
    double scale() const;
    void fitHeight();

    PreviewQueue& queue_;
    FamilySummary family_;
    QString text_;
    double size_ = 15;
    double width_ = 0;
    PreviewScaling scaling_ = PreviewScaling::trueSize;
    int maxLines_ = 12;
    QString key_;
    QRgb ink_ = 0;
    bool active_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<PreviewJob> job_;
    QImage image_;
    double imageScale_ = 1;
};
