#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

class IconView;
class OneLineLabel;
class OptionRow;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SectionHeader;
class SidebarView;

// One collapsible filter section of the sidebar: its header with the badge,
// and, while open, its option rows, or the foundry search and list, or the
// glyph search. Dropping a dragged section header on it moves that section
// before it (upper half) or after it (lower half).
class FilterSection final : public QWidget {
    Q_OBJECT
public:
    FilterSection(const QString& id, SidebarView& sidebar, QWidget* parent = nullptr);

    const QString& id() const { return id_; }
    // Reads the model and the sidebar's own state again.
    void refresh();

    SectionHeader* header() const { return header_; }
    bool isOpen() const;
    // The option rows shown, in order (class, choice and foundry rows).
    QList<OptionRow*> optionRows() const;
    OptionRow* optionRow(const QString& option) const;

    // The foundry section's parts.
    QLineEdit* queryField() const { return queryField_; }
    QToolButton* clearQueryButton() const { return clearQueryButton_; }
    OneLineLabel* noMatchLabel() const { return noMatchLabel_; }
    QPushButton* showAllButton() const { return showAllButton_; }

    // The glyph section's parts.
    QLineEdit* glyphField() const { return glyphField_; }
    QToolButton* clearGlyphButton() const { return clearGlyphButton_; }
    QWidget* statusLine() const { return statusLine_; }
    OneLineLabel* statusLabel() const { return statusLabel_; }
    QList<OneLineLabel*> glyphLines() const;
    OneLineLabel* resultLabel() const { return resultLabel_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildOptions(const QStringList& options);
    void buildFoundry();
    void buildGlyph();
    QWidget* searchRow(const QString& icon, QLineEdit*& field, QToolButton*& clear, const QString& placeholder,
                       const QString& accessibleName, const QString& clearName);
    void refreshOptions();
    void refreshFoundry();
    void refreshGlyph();
    OptionRow* makeOptionRow(const QString& option);
    void press(const QString& option);

    QString id_;
    SidebarView& sidebar_;
    SectionHeader* header_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QHash<QString, OptionRow*> rows_;
    QStringList shownRows_;

    QLineEdit* queryField_ = nullptr;
    QToolButton* clearQueryButton_ = nullptr;
    OneLineLabel* noMatchLabel_ = nullptr;
    QPushButton* showAllButton_ = nullptr;

    QLineEdit* glyphField_ = nullptr;
    QToolButton* clearGlyphButton_ = nullptr;
    QWidget* statusLine_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    OneLineLabel* statusLabel_ = nullptr;
    QVBoxLayout* linesLayout_ = nullptr;
    QList<OneLineLabel*> lineLabels_;
    OneLineLabel* resultLabel_ = nullptr;
};

// A flat button drawn as a link, in the subheadline style.
QPushButton* makeLinkButton(const QString& text, QWidget* parent);
