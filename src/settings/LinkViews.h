#pragma once

#include "links/LibrarySource.h"

#include <QDateTime>
#include <QDialog>
#include <QWidget>

class AppModel;
class QLabel;
class QLineEdit;
class QPushButton;

// The views of the linked libraries: the add-link sheet, a library's row and
// the two progress views. Each does its work through the model.
namespace LinkViews {

// "N font files", and ", refreshed <when>" once the library was refreshed.
QString detailLine(const LibrarySource::Manifest& manifest, const QDateTime& now);
// A date relative to now in words: "now", "5 minutes ago", "yesterday",
// "in 2 hours", "last week".
QString relativeDate(const QDateTime& date, const QDateTime& now);

} // namespace LinkViews

// One line of text cut in the middle when it does not fit.
class MiddleCutLabel final : public QWidget {
    Q_OBJECT
public:
    explicit MiddleCutLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

class AddLinkSheet final : public QDialog {
    Q_OBJECT
public:
    explicit AddLinkSheet(AppModel& model, QWidget* parent = nullptr);

    QLineEdit* linkField() const { return link_; }
    QLineEdit* tokenField() const { return token_; }
    QPushButton* addButton() const { return add_; }

    // Adds the link when it parses and closes; does nothing otherwise.
    void addIfValid();

private:
    AppModel& model_;
    QLineEdit* link_;
    QLineEdit* token_;
    QPushButton* add_;
};

class LibrarySourceRow final : public QWidget {
    Q_OBJECT
public:
    LibrarySourceRow(AppModel& model, LibrarySource::Manifest source, QWidget* parent = nullptr);

    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* removeButton() const { return remove_; }
    QString detailText() const;
    QString licenseText() const;

private:
    void refreshState();

    AppModel& model_;
    LibrarySource::Manifest source_;
    QLabel* detail_;
    QLabel* license_;
    QPushButton* refresh_;
    QPushButton* remove_;
};

// The progress line with Cancel: compact for the settings, or the banner of
// the results column on the accent wash. Hidden while no link task runs.
class LinkProgressView final : public QWidget {
    Q_OBJECT
public:
    enum class Style { row, banner };
    LinkProgressView(AppModel& model, Style style, QWidget* parent = nullptr);

    QString text() const;
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshState();

    AppModel& model_;
    Style style_;
    MiddleCutLabel* label_;
    QPushButton* cancel_;
};
