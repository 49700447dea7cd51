#pragma once

#include <QDialog>
#include <QWidget>

class AppModel;
class QLabel;
class QListWidget;
class QPushButton;

// A label that shortens its text in the middle (or where it is told) when it
// is too long for its width, on one line; the whole text is its tooltip.
class MiddleElidedLabel final : public QWidget {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Qt::TextElideMode mode_ = Qt::ElideMiddle;
};

// Plain text that wraps anywhere, not only between words, to the width it is
// given: a file name, which has no spaces to break at, never widens its row.
class WrappingNameLabel final : public QWidget {
    Q_OBJECT
public:
    explicit WrappingNameLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    // How many lines the text takes at the current width.
    int lineCount() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The sheet that lists the library folder's files the font engine cannot
// read, each with its name, its path and a button that shows it in the file
// manager. It follows the model's problems while it is open: rows of files
// still listed stay, new ones are added and fixed ones go.
class ProblemsView final : public QDialog {
    Q_OBJECT
public:
    static inline const QString emptyText =
        QStringLiteral("No problem files. The font engine can read every font in the library folder.");

    explicit ProblemsView(AppModel& model, QWidget* parent = nullptr);

    // The last part of a path.
    static QString fileName(const QString& path);

    // The list, hidden while there are no problems, and its empty state.
    QListWidget* list() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* doneButton() const { return done_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void fitRows();

    AppModel& model_;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* done_ = nullptr;
};
