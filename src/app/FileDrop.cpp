#include "app/FileDrop.h"

#include "theme/ActiveTheme.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

DropHighlight::DropHighlight(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void DropHighlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Stroked inside the outline: the pen's middle runs half a line further in.
    const double half = lineWidth / 2;
    const QRectF outline = QRectF(rect()).adjusted(inset + half, inset + half, -inset - half, -inset - half);
    QPen pen(ActiveTheme::accent().color(), lineWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, cornerRadius - half, cornerRadius - half);
}

FileDrop::FileDrop(QWidget* target, Import import) : QObject(target), target_(target), import_(std::move(import)) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
    highlight_ = new DropHighlight(target);
    highlight_->setGeometry(target->rect());
}

bool FileDrop::accepts(const QMimeData* data) {
    return !localFiles(data).isEmpty();
}

QStringList FileDrop::localFiles(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            if (!path.isEmpty()) {
                paths.append(path);
            }
        }
    }
    return paths;
}

void FileDrop::answerCopy(QDropEvent* event) {
    // The import copies what it is given and leaves the originals alone: the
    // answer is Copy whatever the source proposed, for a source that takes
    // Move as leave to delete them.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FileDrop::setDropTarget(bool on) {
    isDropTarget_ = on;
    if (on) {
        highlight_->setGeometry(target_->rect());
        highlight_->raise();
    }
    highlight_->setVisible(on);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Resize:
        highlight_->setGeometry(target_->rect());
        return false;
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (accepts(drag->mimeData())) {
            answerCopy(drag);
            setDropTarget(true);
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (accepts(drag->mimeData())) {
            answerCopy(drag);
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        setDropTarget(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setDropTarget(false);
        // Every drop is taken, whatever it holds; its local files go to the
        // import in one list.
        answerCopy(drop);
        import_(localFiles(drop->mimeData()));
        return true;
    }
    default:
        return false;
    }
}
