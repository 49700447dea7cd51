#pragma once

#include "model/AppModel.h"
#include "results/FamilyCellText.h"
#include "results/ResultsLayout.h"
#include "results/ResultsStyle.h"
#include "results/SampleSource.h"
#include "platform/Perf.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>
#include <unordered_map>

class QMimeData;

// The rows and grid modes of the results list: one cell per visible family,
// laid out by index, so only the cells on screen are ever looked at. The
// cells' values are read from the model when they are painted; a change of
// the model repaints only the cells whose value changed.
class FamilyGridView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    FamilyGridView(AppModel& model, SampleSource& samples, QWidget* parent = nullptr);

    // The parts of a cell, in viewport coordinates.
    struct CellParts {
        QRectF cell;
        QRectF name;
        QRectF facts;
        int factsForm = 0; // which of the three forms fits
        QRectF online;     // empty when no file is online only
        QRectF toggle;
        QRectF sample;
        QRectF status;
        QRectF statusButton; // empty without a button
    };

    const ResultsLayout::Geometry& layoutGeometry() const { return geometry_; }
    double previewWidth() const { return previewWidth_; }
    // The parts of the cell of a visible family, when it is laid out.
    std::optional<CellParts> partsOf(FamilyID id);
    // What the status line of a cell says now.
    FamilyCellText::Status statusOf(const FamilySummary& family);
    // The drag item of a family's cell: the payload of the families an
    // action on it applies to, and the capsule's text.
    QMimeData* dragData(const FamilySummary& family) const;
    QString dragText(const FamilySummary& family) const;

    // What screen readers are told of a cell on screen: one label of the
    // name, facts and switch, its place, and its selection.
    struct AccessibleCell {
        QString label;
        QRect rect;
        bool selected = false;
        bool focused = false;
    };
    std::optional<AccessibleCell> accessibleCell(FamilyID id);
    // The families of the cells on screen, in list order.
    std::vector<FamilyID> accessibleCells() const;

    // Called when a cell asks for its context menu.
    std::function<void(const FamilySummary& family, const QPoint& globalPos)> onContextMenu;
    // Called when catalog samples come on screen and leave it.
    std::function<void(const FamilySummary& family)> onSampleShown;
    std::function<void(const FamilySummary& family)> onSampleHidden;

    void setStyle(const ResultsStyle& style);
    // Takes the keyboard focus when nothing else in the window has it.
    void takeFocusIfFree();

signals:
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Shown {
        FamilyCellValue value;
        QImage image; // the last picture this cell showed
        double imageSize = 0;
    };

    void modelChanged(ModelProperty property);
    void relayout();
    void refreshCells();
    void reveal();
    void scrollIntoView(FamilyID id, bool centre);
    std::optional<int> indexOf(FamilyID id) const;
    std::optional<int> indexAt(const QPoint& viewportPos) const;
    double scrollY() const;
    QRectF viewportRect(int index) const;
    CellParts parts(const QRectF& cell, const FamilyCellValue& value, const FamilyCellText::Status& status) const;
    void paintCell(QPainter& painter, const CellParts& parts, Shown& shown, const FamilyCellText::Status& status);
    SampleRequest request(const FamilyCellValue& value) const;
    FamilyCellText::Status statusFor(const FamilyCellValue& value);
    bool legacyScrollers() const;
    void startDrag(const FamilySummary& family);
    void updateVisibleSet(int first, int end);

    AppModel& model_;
    QPointer<SampleSource> samples_;
    ResultsStyle style_;
    ResultsLayout::CellLines lines_;
    ResultsLayout::Geometry geometry_;
    double previewWidth_ = 0;
    std::unordered_map<FamilyID, Shown> shown_;
    QSet<FamilyID> showTyped_;
    QSet<FamilyID> onScreen_;
    // Open from a paging key until the rows it shows are painted.
    Perf::Interval pageInterval_;

    // A press that may become a click, a click on a part or a drag.
    struct Press {
        FamilyID id = 0;
        QPoint at;
        Qt::KeyboardModifiers modifiers;
    };
    std::optional<Press> press_;
};
