#pragma once

#include "catalog/CatalogRecord.h"
#include "catalog/Suggestions.h"
#include "model/AppModel.h"
#include "model/PollClock.h"
#include "model/SuggestionEngine.h"
#include "model/TaskHandle.h"
#include "suggestions/SuggestionTexts.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class OneLineLabel;
class PreviewView;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One suggested catalog family: its preview in its own face, its name, a
// note, the last failure of its Add, and the buttons. Takes the keyboard
// focus: Return adds (when adding is possible), Delete or Backspace hides.
// The preview is drawn on the preview queue, as the results list's are; the
// placeholder line stands in its place until the picture comes.
class SuggestionCard final : public QFrame {
    Q_OBJECT
public:
    static constexpr int cardWidth = 240;
    static constexpr double previewSize = 30;

    struct Content {
        GoogleFonts::Family family;
        // The family's specimen file; none while it has none.
        std::optional<QString> specimen;
        QString sample;
        bool backgroundSpecimens = true;
        // "Missing n of m characters" once the specimen has been read and
        // lacks some of the sample.
        std::optional<QString> missing;
        std::optional<QString> failure;
        bool adding = false;
        bool canAdd = false;
    };

    SuggestionCard(Content content, QWidget* parent = nullptr);

    const QString& family() const { return content_.family.family; }
    const GoogleFonts::Family& record() const { return content_.family; }
    // Brings the card up to date in place: its widgets, its focus and its
    // picture stay; only the parts whose content changed are touched. The
    // family's name stays the card's.
    void setContent(Content content);
    QPushButton* addButton() const { return add_; }
    QPushButton* notForMeButton() const { return notForMe_; }
    QLabel* note() const { return note_; }
    // None without a failure.
    QLabel* failure() const { return failure_; }
    // The line shown in place of the preview until its picture comes.
    QLabel* placeholder() const { return placeholder_; }
    // The specimen's picture; none without a specimen.
    PreviewView* preview() const { return preview_; }
    // The note: what the specimen lacks of the sample, or the summary.
    void setMissing(const std::optional<QString>& missing);

signals:
    void addRequested();
    void notForMeRequested();
    void focused();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showSpecimen();
    void showFailure();

    Content content_;
    QWidget* slot_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QWidget* spinner_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* notForMe_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* failure_ = nullptr;
    QLabel* placeholder_ = nullptr;
    PreviewView* preview_ = nullptr;
};

// Catalog families that resemble the fonts the user owns, as rows of cards:
// like one seed family ("More Like"), or like the whole library ("For
// You"). Everything it shows comes from the suggestion engine and the model;
// while it is on screen it keeps the engine's catalog fed and its background
// tagger going.
class SuggestionShelf final : public QWidget {
    Q_OBJECT
public:
    // The pause between two runs of the tagger.
    static constexpr std::chrono::seconds taggerRestart{5};

    SuggestionShelf(AppModel& model, std::optional<FamilySummary> seed, SuggestionEngine& engine,
                    QWidget* parent = nullptr);
    ~SuggestionShelf() override;

    const std::optional<FamilySummary>& seed() const { return seed_; }
    ShelfRules::Block block() const { return block_; }
    // The muted line of the block, the loading line or the failure block.
    QLabel* blockLabel() const { return blockLabel_; }
    QLabel* problemLabel() const { return problemLabel_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QList<SuggestionCard*> cards() const;
    SuggestionCard* card(const QString& family) const;
    QStringList rowHeaders() const;
    // None while the engine has no message.
    QLabel* undoMessage() const { return undoMessage_; }
    // None while there is nothing to undo.
    QPushButton* undoButton() const { return undoButton_; }
    QLabel* checkingLabel() const { return checkingLabel_; }
    // None while nothing is hidden.
    QPushButton* hiddenButton() const { return hiddenButton_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // One row on screen: its header and its strip of cards, in order.
    struct RowView {
        QString id;
        Suggestions::Cluster cluster;
        QWidget* widget = nullptr;
        OneLineLabel* header = nullptr;
        QScrollArea* scroll = nullptr;
        QWidget* strip = nullptr;
        QHBoxLayout* line = nullptr;
        QList<SuggestionCard*> cards;
    };

    void scheduleRefresh();
    void refresh();
    void feedCatalog();
    void startTagger();
    void add(const GoogleFonts::Family& family);
    // Each part is brought up to date in place: what stays keeps its
    // widgets; only what came or went is made or removed.
    void updateBlock();
    void updateRows(const std::vector<Suggestions::Row>& rows);
    RowView makeRow(const Suggestions::Row& row);
    SuggestionCard* makeCard(SuggestionCard::Content content, QWidget* strip);
    SuggestionCard::Content cardContent(const GoogleFonts::Family& family, const QString& sample, bool specimens);
    QWidget* makeBlock(const std::vector<Suggestions::Row>& rows);
    void updateUndoBar();
    void updateStatusLine();
    // Reads off the main thread which characters of the sample the specimen
    // lacks, once per specimen and sample, and updates the family's card.
    void readMissing(const QString& family, const QString& specimen, const QString& sample);

    AppModel& model_;
    std::optional<FamilySummary> seed_;
    QPointer<SuggestionEngine> engine_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentStack_ = nullptr;
    QWidget* blockWidget_ = nullptr;
    // What the block shows besides its rows: it is made again only when
    // this changes.
    std::optional<QString> blockShown_;
    std::vector<RowView> rows_;
    QVBoxLayout* rowStack_ = nullptr;
    QWidget* undoBar_ = nullptr;
    QHBoxLayout* undoLine_ = nullptr;
    ShelfRules::Undo undo_ = ShelfRules::Undo::none;
    QWidget* status_ = nullptr;
    QHBoxLayout* statusLine_ = nullptr;
    QWidget* checkingSpinner_ = nullptr;
    bool refreshDue_ = false;
    std::optional<qsizetype> fedCount_;
    std::optional<QString> focusedCard_;
    // The notes read for the current sample, by specimen; the specimens and
    // samples being read.
    QString notesSample_;
    QHash<QString, std::optional<QString>> notes_;
    QSet<QString> readingNotes_;
    TaskHandle catalogTask_;
    TaskHandle taggerTask_;
    // The tagger's pauses between runs; they end with the shelf, so a
    // tagger is never left waiting for a timer that will not fire.
    PollClock restartClock_;

    ShelfRules::Block block_ = ShelfRules::Block::loading;
    QLabel* blockLabel_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
    QLabel* undoMessage_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    QLabel* checkingLabel_ = nullptr;
    QPushButton* hiddenButton_ = nullptr;
};
