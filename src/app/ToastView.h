#pragma once

#include <QEasingCurve>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class AppModel;

// The short confirmation that floats 16 pixels above the bottom of the
// results list after an action. A layer over its parent that lets every
// click through to the list beneath; it enters and leaves in 0.2 seconds
// (a fade alone while motion is reduced) and says its text to screen readers
// when the model asks for an announcement.
class ToastView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int bottomGap = 16;
    static constexpr int animationMilliseconds = 200;
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 8;
    // The least room kept between the capsule and each side of its area.
    static constexpr int sideGap = 16;

    // Covers the parent and follows its size.
    ToastView(AppModel& model, QWidget* parent);

    // Where the capsule lies in an area: centred across, its bottom 16 above
    // the area's bottom.
    static QRect capsuleRect(const QSize& area, const QSize& capsule);
    // The curve of the entrance and exit.
    static QEasingCurve curve(bool reduceMotion);

    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }
    bool reduceMotion() const { return reduceMotion_; }

    // The text being shown (also while it leaves), or none.
    std::optional<QString> shownText() const { return shown_; }
    // 0 hidden to 1 fully shown.
    double presence() const { return presence_; }
    // The capsule of the shown text in this layer: one line as wide as the
    // text when the area has room for it, else as wide as the area allows
    // with the text wrapped onto as many lines as it needs.
    QSize capsuleSize() const;
    // The shown text as it is laid out in the capsule, line by line.
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Layout {
        QSize capsule;
        QStringList lines;
        int lineHeight = 0;
    };
    Layout layoutText() const;
    void toastChanged();
    void announce(const QString& text);

    AppModel& model_;
    bool reduceMotion_ = false;
    std::optional<QString> shown_;
    double presence_ = 0;
    QVariantAnimation animation_;
};
