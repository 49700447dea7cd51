#pragma once

#include "model/AppModel.h"
#include "model/SuggestionEngine.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class SuggestionShelf;

// The content of the window "suggestions": the shelf for one library family
// ("More Like" it) or for the whole library ("For You"). The body follows
// the library: a seed family that leaves it turns the shelf into a line that
// says so, and one that comes back brings the shelf back.
class SuggestionsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* sceneID = "suggestions";

    SuggestionsWindow(AppModel& model, QString seedName, SuggestionEngine& engine = SuggestionEngine::shared(),
                      QWidget* parent = nullptr);

    QString title() const;
    // None while the seed is not in the library.
    SuggestionShelf* shelf() const { return shelf_; }
    // The line said while the seed is not in the library; none otherwise.
    QLabel* goneLabel() const { return gone_; }

private:
    void updateBody();

    AppModel& model_;
    QString seedName_;
    SuggestionEngine& engine_;
    QScrollArea* scroll_ = nullptr;
    // The seed the body was built for (its id), or none for For You.
    std::optional<std::optional<FamilySummary>> builtFor_;
    SuggestionShelf* shelf_ = nullptr;
    QLabel* gone_ = nullptr;
};

// A collapsible "For You" section that holds the shelf for the whole
// library; whether it is open is kept in the settings.
class GoogleForYouShelf final : public QWidget {
    Q_OBJECT
public:
    static inline const QString showKey = QStringLiteral("googleFontsShowForYou");

    explicit GoogleForYouShelf(AppModel& model, SuggestionEngine& engine = SuggestionEngine::shared(),
                               QWidget* parent = nullptr);

    bool isOpen() const;
    QToolButton* headerButton() const { return header_; }
    // None while the section is closed.
    SuggestionShelf* shelf() const { return shelf_; }

private:
    void apply();

    AppModel& model_;
    SuggestionEngine& engine_;
    QToolButton* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    SuggestionShelf* shelf_ = nullptr;
};
