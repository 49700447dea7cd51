#pragma once

#include "theme/Local.h"
#include "browser/AxisRules.h"
#include "fonts/FontAxes.h"

#include <QAbstractSlider>
#include <QFuture>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QPushButton;
class QToolButton;

// The drawn slider of one variation axis: a thin accent track filled up to a
// round thumb, which grows a halo and shows its value in a bubble while it is
// dragged. A press anywhere jumps the thumb there. Assistive technologies
// see a standard slider over the axis's range in steps of the axis.
class AxisSlider final : public QAbstractSlider {
    Q_OBJECT
public:
    AxisSlider(VariationAxis axis, Binding<double> value, QWidget* parent = nullptr);
    ~AxisSlider() override;

    const VariationAxis& axis() const { return axis_; }
    bool isDragging() const { return dragging_; }
    // The halo and value bubble drawn over the window while dragging; none
    // before the first drag.
    QWidget* dragOverlay() const { return bubble_; }
    // Reads the bound value again (after a change made elsewhere).
    void refresh();
    // The value in the axis's units, and setting it (assistive technologies).
    double axisValue() const;
    void setAxisValue(double value);
    // The geometry of the last layout.
    AxisRules::Slider geometry() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void dragTo(double x);
    void showBubble();
    void hideBubble();
    // The step count of a value, for the standard slider's integer range.
    int steps(double value) const;

    VariationAxis axis_;
    Binding<double> value_;
    bool dragging_ = false;
    bool syncing_ = false;
    QPointer<QWidget> bubble_;
};

// The strip that shows the panel's sample at true size.
class AxisStrip final : public QWidget {
    Q_OBJECT
public:
    explicit AxisStrip(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

// The variable-axis panel of the detail pane: "Variable axes" with
// "Reset all", a live sample of the face at the chosen values, and one row
// per axis with its name, help, reset button, named instances and slider.
// The values belong to the pane; the panel only reads and writes them
// through its binding.
class AxisSection final : public QWidget {
    Q_OBJECT
public:
    // Renders the sample for a key; the image is null when nothing can be
    // drawn. Runs off the main thread. `wanted` turns false once a newer key
    // has been asked for: a render that has not started by then is skipped.
    using Renderer =
        std::function<QFuture<QImage>(const AxisRules::SampleKey& key, QColor ink, std::function<bool()> wanted)>;

    AxisSection(QString familyName, QString path, std::int64_t faceIndex, std::vector<VariationAxis> axes,
                Binding<AxisValues> values, std::function<QString()> previewText, Renderer renderer,
                QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    std::int64_t faceIndex() const { return faceIndex_; }
    const std::vector<VariationAxis>& axes() const { return axes_; }
    // Reads the values again: resets, sliders and the sample follow.
    void refresh();
    AxisRules::SampleKey sampleKey() const;
    AxisStrip* strip() const { return strip_; }
    QPushButton* resetAllButton() const { return resetAll_; }
    // How many renders were started (each change of key starts one).
    int rendersStarted() const { return rendersStarted_; }

    // The renderer of the preview queue.
    static Renderer previewRenderer();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        VariationAxis axis;
        QToolButton* reset = nullptr;
        AxisSlider* slider = nullptr;
    };

    Binding<double> axisBinding(const VariationAxis& axis);
    void startRender();
    QWidget* makeRow(Row& row);

    QString familyName_;
    QString path_;
    std::int64_t faceIndex_;
    std::vector<VariationAxis> axes_;
    Binding<AxisValues> values_;
    std::function<QString()> previewText_;
    Renderer renderer_;
    QPushButton* resetAll_ = nullptr;
    AxisStrip* strip_ = nullptr;
    std::vector<Row> rows_;
    std::optional<AxisRules::SampleKey> renderedKey_;
    // The ink the strip was drawn in: a new theme keeps the key, and the
    // strip renders again when its ink differs.
    QRgb renderedInk_ = 0;
    // The generation of the latest key, read by renders on other threads.
    std::shared_ptr<std::atomic<std::uint64_t>> renderGeneration_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    int rendersStarted_ = 0;
};
