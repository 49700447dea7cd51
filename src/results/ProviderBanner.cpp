/*
 * Turns the state of the catalog load and of a running add into a message, a spinner and a button,
 * and lays them out in one row. The wording is a pure function of its arguments. The widget passes
 * it the model's state in refresh(), once at the end of construction and again when the model
 * reports a change the words depend on. The result stays in content_, which the label's fitting
 * callback reads when it picks the long or short form. A click on the button just asks the model
 * to load; the bar itself changes when the model reports back.
 */
#include "results/ProviderBanner.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Icons.h"
#include "theme/Typography.h"
#include "catalog/GoogleFonts.h"
#include "records/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace ProviderBannerText {

// The load state is settled first and a running add is laid over it. The add replaces both message
// forms and turns the spinner on, but leaves the button and its help as the load state set them,
// so a loaded catalog still offers Refresh during a download.
Content content(const ProviderLoad& load, const std::vector<ProviderEntry>& entries, const QString& host,
                const QLocale& locale, const std::optional<GoogleAddProgress>& adding) {
    Content out;
    switch (load.state) {
    // A load that has not begun reads like one under way, so the bar has words and a spinner from
    // the first moment.
    case ProviderLoad::State::idle:
    case ProviderLoad::State::loading:
        out.spinner = true;
        out.wide = QStringLiteral("Loading the Google Fonts catalog from ") + host;
        out.narrow = QStringLiteral("Loading the Google Fonts catalog");
        break;
    case ProviderLoad::State::failed:
        out.wide = QStringLiteral("Kestova could not load the Google Fonts catalog. ") + load.message;
        out.narrow = QStringLiteral("The Google Fonts catalog did not load");
        out.button = QStringLiteral("Try Again");
        break;
    case ProviderLoad::State::loaded: {
        // With 1500 entries of which 12 are marked, a US English locale gives "1,500 families, 12
        // in your library". The wide form adds the hint about turning one on; the narrow form is
        // the counts alone.
        const auto inLibrary = std::count_if(entries.begin(), entries.end(),
                                             [](const ProviderEntry& entry) { return entry.inLibrary; });
        const QString counts = locale.toString(qulonglong(entries.size())) + QStringLiteral(" families, ") +
                               locale.toString(qulonglong(inLibrary)) + QStringLiteral(" in your library");
        out.wide = counts + QStringLiteral(". Turning one on adds it first.");
        out.narrow = counts;
        out.button = QStringLiteral("Refresh");
        out.buttonHelp = QStringLiteral("Loads the newest Google Fonts catalog");
        break;
    }
    }
    if (adding) {
        // The add is what the user just asked for: its progress shows here,
        // over the list they turned the family on in.
        out.spinner = true;
        // Importing is worded for the whole batch: the family's name when there is one, else the
        // number of families. Downloading names the current family and its place, so index 2 of
        // count 5 ends in "(2 of 5)". The index is printed as it comes, with nothing added.
        if (adding->importing) {
            out.wide = QStringLiteral("Adding ") +
                       (adding->count == 1 ? adding->family
                                           : locale.toString(adding->count) + QStringLiteral(" families")) +
                       QStringLiteral(" to your library");
            // There is no shorter wording here, so a label too small for this text cuts it with an
            // ellipsis.
            out.narrow = out.wide;
        } else {
            const QString counted = QStringLiteral(" (") + locale.toString(adding->index) + QStringLiteral(" of ") +
                                    locale.toString(adding->count) + QStringLiteral(")");
            out.wide = QStringLiteral("Downloading ") + adding->family + QStringLiteral(" from Google Fonts") + counted;
            out.narrow = QStringLiteral("Downloading ") + adding->family + counted;
        }
    }
    return out;
}

// The narrow form is returned without being measured, so it can still be wider than the room; the
// caller has to elide it.
QString fitting(const Content& content, int width, const QFontMetrics& metrics) {
    return metrics.horizontalAdvance(content.wide) <= width ? content.wide : content.narrow;
}

} // namespace ProviderBannerText


ProviderBanner::ProviderBanner(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    auto* globe = new IconView(QStringLiteral("globe"), ActiveTheme::ink(), Icons::barIconSide, this);
    row->addWidget(globe, 0, Qt::AlignVCenter);
    spinner_ = new Spinner(this);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    // One line that shows the wide form when it fits its width, else the
    // narrow one (cut at the edge when even that does not fit).
    message_ = new FittedLabel(
        [this](FittedLabel& label) {
            // Reads content_ when it runs, not when the label is made, so new content has to be
            // stored before the label is asked to fit again.
            const QString text = ProviderBannerText::fitting(content_, label.width(), label.fontMetrics());
            label.setText(label.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, label.width())));
            label.setToolTip(text == content_.wide ? QString() : content_.wide);
        },
        this);
    // The message can hold the load's error text and family names; plain text keeps Qt from
    // reading markup in them.
    message_->setTextFormat(Qt::PlainText);
    message_->setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));
    QPalette p = message_->palette();
    p.setColor(QPalette::WindowText, ActiveTheme::ink());
    message_->setPalette(p);
    // The message takes the room first; its text is chosen to fit.
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The one stretched item in the row: it takes the spare width and keeps the button at the far
    // end.
    row->addWidget(message_, 1);
    button_ = new QPushButton(this);
    button_->setFlat(true);
    // The bar keeps its height when a state has no button.
    QSizePolicy keep = button_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    button_->setSizePolicy(keep);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    connect(button_, &QPushButton::clicked, this, [this] { model_.loadGoogleCatalog(true); });
    // Screen readers meet the bar as one element holding its parts.
    setAccessibleName(QStringLiteral("Google Fonts"));

    // The library's families count here too, because the loaded message says how many catalog
    // families are in the library.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        switch (property) {
        case ModelProperty::googleLoad:
        case ModelProperty::googleAddProgress:
        case ModelProperty::googleCatalog:
        case ModelProperty::families: refresh(); break;
        default: break;
        }
    });
    refresh();
}

QString ProviderBanner::shownText() const { return message_->text(); }

// Defined here because the header just declares FittedLabel; turning it into a QLabel pointer
// needs the full type.
QLabel* ProviderBanner::message() const { return message_; }

void ProviderBanner::refresh() {
    // The host comes from the endpoints built from the model's defaults, so the loading message
    // names the server set there.
    const QString host = GoogleFonts::metadataURL(GoogleFonts::endpoints(model_.defaults())).host();
    // The family list is asked for just in the loaded state, the one state whose wording counts
    // it.
    const std::vector<ProviderEntry> entries = model_.googleLoad().state == ProviderLoad::State::loaded
                                                   ? model_.googleFamiliesInLibrary()
                                                   : std::vector<ProviderEntry>{};
    content_ = ProviderBannerText::content(model_.googleLoad(), entries, host, Text::userLocale(),
                                           model_.googleAddProgress());
    spinner_->setVisible(content_.spinner);
    button_->setVisible(!content_.button.isEmpty());
    button_->setText(content_.button);
    button_->setToolTip(content_.buttonHelp);
    // Comes last, once content_ is new: changed words need not change the label's size, so a
    // resize cannot be relied on to fit them.
    message_->refit();
}
