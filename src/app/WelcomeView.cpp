/*
 * Builds a fixed-width dialog from top to bottom in its constructor: icon and titles, a row per
 * entry of a constant table, the login checkbox and a line of buttons. Later changes take two
 * paths. The model's change signal decides again which folder buttons are visible, and a click on
 * the checkbox goes to the login item and reads its state back. Both end by fixing the dialog's
 * size anew, since its height depends on what is shown.
 */
#include "app/WelcomeView.h"

#include "app/SheetParts.h"
#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/ThemeStyle.h"
#include "browser/ViewParts.h"
#include "library/SampleFonts.h"
#include "model/AppModel.h"
#include "platform/Failure.h"
#include "settings/LaunchAtLogin.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The login box: surface fill with a one-pixel outline in the rule colour
// inside its edge, corners of radius 8.
class OutlinedBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on its path, so the path runs half a pixel inside the edge:
        // in a box 100 wide it goes from 0.5 to 99.5 and the line fills the outermost pixels
        // without being cut.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 8, 8);
        painter.fillPath(shape, ActiveTheme::surface().color());
        painter.setPen(QPen(ActiveTheme::rule().color(), 1));
        painter.drawPath(shape);
    }
};

struct Feature {
    const char* symbol;
    const char* title;
    const char* text;
};

constexpr Feature features[] = {
    {"folder", "One folder for your fonts",
     "Kestova reads the OpenType, TrueType, WOFF and dfont files in the folder you pick and keeps watching it. "
     "Fonts you import are copied in."},
    {"power", "Switch families on and off",
     "Use the switch at the end of a row. Turn a family on until you quit, and it turns itself off."},
    {"lock", "Your library stays on your computer",
     "There is no account. Your tags and collections are saved as files you can open and back up."},
};

// The row belongs to parent and the icon to the row, so nothing here is deleted by hand. The inner
// layout has no owner until addLayout takes it.
QWidget* featureRow(const Feature& feature, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    auto* symbol = new IconView(QString::fromLatin1(feature.symbol), ActiveTheme::accent(), 20, row);
    symbol->setFrame(QSize(30, 22));
    line->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The table is read as Latin-1, so its texts have to stay plain ASCII: in a UTF-8 source a
    // curly quote would come out as three wrong characters.
    const QString title = QString::fromLatin1(feature.title);
    const QString text = QString::fromLatin1(feature.text);
    texts->addWidget(ViewParts::label(title, TextStyle::headline, ActiveTheme::ink(), row));
    QLabel* body = ViewParts::label(text, TextStyle::body, ActiveTheme::muted(), row);
    body->setWordWrap(true);
    texts->addWidget(body);
    line->addLayout(texts, 1);
    // Gives the row a name of its own that joins both texts, so it can be read out as one item.
    row->setAccessibleName(title + QStringLiteral(". ") + text);
    return row;
}

} // namespace

// Static and free of widgets, so the choice can be computed without a dialog. The folder button
// follows the model's need directly; whether the samples are offered is left to SampleFonts.
WelcomeView::Buttons WelcomeView::buttons(bool needsLibraryFolder, const std::optional<QString>& sampleFolder) {
    return {SampleFonts::shouldOffer(needsLibraryFolder, sampleFolder), needsLibraryFolder};
}

// The model is kept by reference and has to outlive the dialog. Every child widget is made before
// the first refreshButtons, which uses the buttons and measures the whole layout.
WelcomeView::WelcomeView(AppModel& model, std::optional<QString> sampleFolder, QWidget* parent)
    : QDialog(parent), model_(model), sampleFolder_(std::move(sampleFolder)) {
    setWindowTitle(QStringLiteral("Welcome to Kestova"));
    SheetParts::fillBackground(this, ActiveTheme::paper());

    auto* card = new QVBoxLayout(this);
    card->setSpacing(22);
    card->setContentsMargins(32, 32, 32, 32);

    // Header
    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    // The program's icon, 88 pixels square, sharp on a high-density screen.
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("applicationIcon"));
    icon->setPixmap(Icons::application().pixmap(QSize(88, 88), devicePixelRatioF()));
    // The label keeps its 88 pixels even if the icon yields a smaller pixmap, which is then
    // centred.
    icon->setFixedSize(88, 88);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(QString());
    header->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* title = ViewParts::label(QStringLiteral("Welcome to Kestova"), TextStyle::title1, QFont::DemiBold,
                                     ActiveTheme::ink(), this);
    QFont titleFont = Typography::uiFont(28, QFont::DemiBold, ActiveTheme::isDark());
    // Replaces only the family of the interface font; size and weight stay. The style hint steers
    // font matching towards a serif face.
    titleFont.setFamilies({QStringLiteral("serif")});
    titleFont.setStyleHint(QFont::Serif);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title);
    QLabel* subtitle = ViewParts::label(
        QStringLiteral("Browse, search and tag the fonts in your library folder, and turn families on only when "
                       "you need them."),
        TextStyle::title3, ActiveTheme::muted(), this);
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    header->addWidget(subtitle);
    card->addLayout(header);

    // Feature rows
    auto* rows = new QVBoxLayout;
    rows->setSpacing(16);
    for (const Feature& feature : features) {
        rows->addWidget(featureRow(feature, this));
    }
    card->addLayout(rows);

    // Login box
    auto* box = new OutlinedBox(this);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setSpacing(6);
    boxColumn->setContentsMargins(14, 14, 14, 14);
    login_ = new QCheckBox(QStringLiteral("Open Kestova when I log in"), box);
    login_->setChecked(LaunchAtLogin::isOn());
    boxColumn->addWidget(login_, 0, Qt::AlignLeft);
    // Starts empty and hidden, so it takes no room in the box until setOpenAtLogin has a failure
    // to show.
    loginError_ = ViewParts::label(QString(), TextStyle::callout, ActiveTheme::review(), box);
    loginError_->setWordWrap(true);
    loginError_->hide();
    boxColumn->addWidget(loginError_);
    card->addWidget(box);
    // The clicked signal comes from the user's action and not from setChecked, so setOpenAtLogin
    // can correct the box without calling itself again.
    connect(login_, &QCheckBox::clicked, this, &WelcomeView::setOpenAtLogin);

    // Buttons
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    {
        samples_ = new QPushButton(SampleFonts::buttonTitle, this);
        // Push buttons in a QDialog are auto-default unless told otherwise, which would let Return
        // press this one whenever it has the focus.
        samples_->setAutoDefault(false);
        samples_->setToolTip(
            QStringLiteral("Opens a copy of five open-licensed fonts. You can switch to your own folder later."));
        connect(samples_, &QPushButton::clicked, this, [this] {
            model_.useSampleFonts();
            closeIfFolderChosen();
        });
        row->addWidget(samples_);
    }
    {
        choose_ = new QPushButton(QStringLiteral("Choose Fonts Folder…"), this);
        choose_->setAutoDefault(false);
        connect(choose_, &QPushButton::clicked, this, [this] {
            model_.chooseLibraryFolder();
            closeIfFolderChosen();
        });
        row->addWidget(choose_);
    }
    getStarted_ = new QPushButton(QStringLiteral("Get Started"), this);
    PrimaryButton::apply(getStarted_);
    connect(getStarted_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(getStarted_);
    row->addStretch(1);
    card->addLayout(row);
    // The dialog is the connection's context, so the connection ends with it while the model lives
    // on.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::needsLibraryFolder) {
            refreshButtons();
        }
    });
    // Sets the first visibility and the first size, so it has to follow the last addition to the
    // layout.
    refreshButtons();
    // The sheet opens on its main action: Space or Return gets started
    // rather than flipping the login switch, the first control in order.
    getStarted_->setFocus(Qt::OtherFocusReason);
}

void WelcomeView::fitHeight() {
    // Exactly the card's width; as tall as its wrapped texts need there.
    setFixedSize(cardWidth, layout()->totalHeightForWidth(cardWidth));
}

void WelcomeView::refreshButtons() {
    const Buttons shown = buttons(model_.needsLibraryFolder(), sampleFolder_);
    samples_->setVisible(shown.trySamples);
    choose_->setVisible(shown.chooseFolder);
    fitHeight();
}

void WelcomeView::setOpenAtLogin(bool on) {
    // Takes away the message of an earlier attempt, so that a success does not leave it standing.
    loginError_->clear();
    loginError_->hide();
    try {
        LaunchAtLogin::set(on);
    } catch (const Failure& failure) {
        loginError_->setText(LaunchAtLogin::failureText(failure.description()));
        loginError_->show();
    }
    // The click has already flipped the box. If switching on failed and the item is still off,
    // this unticks it again.
    login_->setChecked(LaunchAtLogin::isOn());
    fitHeight();
}

// Called after either folder button. It asks the model instead of relying on a result of the call,
// so the dialog stays open as long as a folder is still needed.
void WelcomeView::closeIfFolderChosen() {
    if (!model_.needsLibraryFolder()) {
        accept();
    }
}
