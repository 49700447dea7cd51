#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QDropEvent;
class QMimeData;

// The outline drawn over the main window while files hover over it: a
// rounded rectangle 6 pixels inside the edges, 3 pixels of the accent colour,
// not filled and letting every click through.
class DropHighlight final : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 6;
    static constexpr double cornerRadius = 10;
    static constexpr double lineWidth = 3;

    explicit DropHighlight(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Files and folders dropped anywhere on a window are imported: only drags
// that carry local files are accepted, the window is highlighted while one
// hovers, and each drop hands its local files, in order, to the import once
// (the main window passes the model's import of dropped files). The answer to
// the source is always Copy: the files are copied, never moved.
class FileDrop final : public QObject {
    Q_OBJECT
public:
    using Import = std::function<void(const QStringList& paths)>;

    FileDrop(QWidget* target, Import import);

    // Whether a drag offers at least one local file or folder.
    static bool accepts(const QMimeData* data);
    // The local files and folders of a drag, in its order; other items left out.
    static QStringList localFiles(const QMimeData* data);

    bool isDropTarget() const { return isDropTarget_; }
    DropHighlight* highlight() const { return highlight_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void answerCopy(QDropEvent* event);
    void setDropTarget(bool on);

    QPointer<QWidget> target_;
    Import import_;
    DropHighlight* highlight_ = nullptr;
    bool isDropTarget_ = false;
};
