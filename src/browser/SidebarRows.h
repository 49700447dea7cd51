#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QMimeData;

// The drawn rows of the sidebar. Each is a flat button that paints its own
// selected state; none takes keyboard focus, the sidebar does.

// Where a row's text starts: 6 of padding, the 20-pixel icon column and 8
// of spacing. Secondary lines of the filter sections line up with it.
inline constexpr int sidebarTextInset = 34;

// One place, collection or smart-collection row: an icon (or the catalog's
// mark), the title and the count at the trailing edge.
class PlaceRow final : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        bool catalogMark = false;
        QString icon;                // icon name, drawn as a mask
        std::optional<QColor> tint;  // none: accent when selected, else muted
        bool selected = false;
        QString title;
        QString count;               // already formatted

        bool operator==(const Look&) const = default;
    };

    explicit PlaceRow(QWidget* parent = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return look_; }
    // The selected row shows a focus ring while the sidebar has focus.
    void setSidebarFocused(bool focused);
    bool showsFocusRing() const { return look_.selected && sidebarFocused_; }
    // What the accessibility value says (the description of the widget).
    void setAccessibilityValue(const QString& value);

    QSize sizeHint() const override;

    // Extra action when the program's family drag is dropped on the row: the
    // texts of the drop; gives whether the drop was taken. None: the row
    // takes no drops.
    void setDropHandler(std::function<bool(const QStringList& texts)> handler);
    // Whether a drag is the program's family drag with at least one name.
    static bool takesDrop(const QMimeData* data);

protected:
    // A click selects through the model; the checked state only reports
    // the selection, so it never flips by itself.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Look look_;
    bool dragTaken_ = false;
    bool sidebarFocused_ = false;
    std::function<bool(const QStringList&)> dropHandler_;
};

// The import row and other rows of an icon and a title without a count.
class ActionRow final : public QAbstractButton {
    Q_OBJECT
public:
    ActionRow(const QString& icon, const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
};

// One option of a filter section: a check box, the option and its count.
class OptionRow final : public QAbstractButton {
    Q_OBJECT
public:
    explicit OptionRow(const QString& option, QWidget* parent = nullptr);

    void setState(bool chosen, int count);
    bool isChosen() const { return chosen_; }
    int count() const { return count_; }
    const QString& option() const { return option_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString option_;
    bool chosen_ = false;
    int count_ = 0;
};

// A filter section's header: the disclosure chevron, the title and a badge
// with the number of chosen options. Dragging it moves the section.
class SectionHeader final : public QAbstractButton {
    Q_OBJECT
public:
    // The type of the drag that carries a section's id.
    static const QString dragType;

    explicit SectionHeader(const QString& id, QWidget* parent = nullptr);

    void setState(bool open, int badge);
    bool isOpen() const { return open_; }
    int badge() const { return badge_; }
    const QString& id() const { return id_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QString id_;
    bool open_ = false;
    int badge_ = 0;
    QPoint pressAt_;
    bool pressed_ = false;
};

// Paints the catalog's mark in a rectangle: a ring open at its upper right
// with a bar from the right-hand end to the centre.
void paintCatalogMark(class QPainter& painter, const QRectF& rect, const QColor& colour);
