#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <vector>

// Lays its items out like words in a paragraph: left to right, a new row
// when the next item would pass the right edge; rows top-aligned, one gap
// between items and between rows. Each item takes its ideal size.
class FlowLayout final : public QLayout {
public:
    // Where each item goes, relative to the top-left corner, and the size of
    // the whole arrangement.
    struct Arrangement {
        std::vector<QPointF> offsets;
        QSizeF size;
    };

    // The one rule behind measuring and placing: items of these sizes in a
    // width, with this gap.
    static Arrangement arrange(const std::vector<QSizeF>& sizes, double width, double spacing);
    // The width measured against when none is offered.
    static constexpr double unboundedWidth = 300;

    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    double flowSpacing() const { return spacing_; }
    // Removes and deletes every item and its widget.
    void clear();

private:
    QList<QLayoutItem*> shownItems() const;
    std::vector<QSizeF> itemSizes() const;

    QList<QLayoutItem*> items_;
    double spacing_;
};
