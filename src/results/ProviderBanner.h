#pragma once

#include "model/AppModel.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class FittedLabel;
class Spinner;

// The bar over the results while the list shows the font catalog: whether
// the catalog is loading, failed or loaded with its counts, and the button
// that loads it again.
namespace ProviderBannerText {

struct Content {
    bool spinner = false;
    // The message as it shows when it fits, and its shorter form otherwise.
    QString wide;
    QString narrow;
    // No label: no button.
    QString button;
    QString buttonHelp;
    bool operator==(const Content&) const = default;
};

// host: the catalog service's host name; entries: the catalog's families
// with the ones the library has marked; counts in the locale's digits. A
// running add takes the message, with the spinner.
Content content(const ProviderLoad& load, const std::vector<ProviderEntry>& entries, const QString& host,
                const QLocale& locale, const std::optional<GoogleAddProgress>& adding = std::nullopt);
// The form that fits in the width (in pixels) of one line: the wide one, or
// else the narrow one.
QString fitting(const Content& content, int width, const QFontMetrics& metrics);

} // namespace ProviderBannerText

class ProviderBanner final : public QWidget {
    Q_OBJECT
public:
    explicit ProviderBanner(AppModel& model, QWidget* parent = nullptr);

    const ProviderBannerText::Content& content() const { return content_; }
    // The message as shown now.
    QString shownText() const;
    QPushButton* button() const { return button_; }
    Spinner* spinner() const { return spinner_; }
    QLabel* message() const;

private:
    void refresh();

    AppModel& model_;
    ProviderBannerText::Content content_;
    Spinner* spinner_ = nullptr;
    FittedLabel* message_ = nullptr;
    QPushButton* button_ = nullptr;
};
