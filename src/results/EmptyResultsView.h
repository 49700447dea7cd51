#pragma once

#include "model/AppModel.h"
#include "results/EmptyResults.h"

#include <QWidget>

#include <vector>

class IconView;
class QLabel;
class FittedLabel;
class QVBoxLayout;

// One shared layout for the states of an empty results area and the
// open-failure state: symbol, title, explanation, buttons; drawn again from
// the model whenever what it shows changes.
class EmptyResultsView final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyResultsView(AppModel& model, QWidget* parent = nullptr);

    EmptyResults::State state() const { return state_; }
    const EmptyResults::Content& shown() const { return content_; }

private:
    void refresh();
    void build();
    // Puts `content`'s words in the widgets already made for them.
    void retext(EmptyResults::Content content);

    AppModel& model_;
    EmptyResults::State state_ = EmptyResults::State::loading;
    EmptyResults::Content content_;
    QWidget* panel_ = nullptr;
    // The status line, changed in place while a sync counts the files it reads.
    QLabel* status_ = nullptr;
    // The other parts whose words change in place while the shape holds
    // (a search typed with nothing found changes only its words).
    IconView* symbol_ = nullptr;
    FittedLabel* title_ = nullptr;
    QLabel* chip_ = nullptr;
    std::vector<QLabel*> lines_;
    QLabel* message_ = nullptr;
    bool built_ = false;
};

// The banner over a list that is the last one saved because the library
// folder failed to open or sync: a symbol, one sentence and its remedies.
class FolderBanner final : public QWidget {
    Q_OBJECT
public:
    explicit FolderBanner(AppModel& model, QWidget* parent = nullptr);
    void setFailure(const AppModel::OpenFailure& failure);
    QString sentence() const;

private:
    AppModel& model_;
    std::optional<AppModel::OpenFailure> failure_;
    QLabel* sentence_ = nullptr;
    QWidget* buttons_ = nullptr;
};
