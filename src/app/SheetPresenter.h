#pragma once

#include "model/AppModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QMessageBox;
class QWidget;
class UserDefaults;

// Presents the main window's sheets, confirmations and error alert, one at a
// time, as window-modal dialogs. Apart from the welcome sheet (shown while the
// user has not seen it), each is due while its model property says so; the
// dialog is built from the value at the moment it is presented, and closing
// it in any way clears the property. When several are due, they come in the
// order of Presentation. Nothing is presented while the window is hidden.
class SheetPresenter final : public QObject {
    Q_OBJECT
public:
    enum class Presentation {
        welcome,
        problems,
        linkSheet,
        collectionName,
        collectionDelete,
        smartName,
        smartDelete,
        googleAdd,
        error,
    };

    // The texts of a delete confirmation.
    struct DeleteTexts {
        QString title;
        QString message;
        QString actionLabel;
        bool operator==(const DeleteTexts&) const = default;
    };
    static DeleteTexts collectionDeleteTexts(const CollectionFile::Collection& collection);
    static DeleteTexts smartDeleteTexts(const SmartCollection& smart);
    // "Add 6 families from Google Fonts?" and "Add 6".
    static QString googleAddTitle(const PendingGoogleAdd& pending);
    static QString googleAddButton(const PendingGoogleAdd& pending);
    static inline const QString googleAddMessage = QStringLiteral(
        "Each one downloads and is copied into your library folder. You can move them to the Trash afterward.");
    static inline const QString errorTitle = QStringLiteral("Something went wrong");

    // Makers of the sheets that other parts of the program own. A sheet
    // whose maker is missing cannot be shown: its property is cleared.
    using SheetFactory = std::function<QDialog*(QWidget* parent)>;
    using SmartSheetFactory = std::function<QDialog*(QWidget* parent, const AppModel::SmartPrompt& prompt)>;
    // confirm runs the deletion; the sheet calls it at most once.
    using DeleteSheetFactory =
        std::function<QDialog*(QWidget* parent, const DeleteTexts& texts, std::function<void()> confirm)>;

    // window: the main window the dialogs are modal to. sampleFolder: the
    // sample fonts among the program's resources, for the welcome sheet.
    SheetPresenter(QWidget* window, AppModel& model, UserDefaults& defaults, std::optional<QString> sampleFolder);
    ~SheetPresenter() override;

    void setLinkSheetFactory(SheetFactory factory) { linkSheet_ = std::move(factory); }
    void setSmartSheetFactory(SmartSheetFactory factory) { smartSheet_ = std::move(factory); }
    // Without one, a plain confirmation with the same texts and buttons.
    void setDeleteSheetFactory(DeleteSheetFactory factory) { deleteSheet_ = std::move(factory); }
    // The catalog's download of confirmed families; none: confirming does
    // nothing.
    void setConfirmGoogleAdd(std::function<void(const PendingGoogleAdd&)> action) { confirmGoogleAdd_ = std::move(action); }

    bool showWelcome() const { return showWelcome_; }
    // The first presentation that is due, shown or not.
    std::optional<Presentation> due() const;
    bool isDue(Presentation presentation) const;
    std::optional<Presentation> current() const;
    QDialog* currentDialog() const { return dialog_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A presentation was put on screen.
    void presented(SheetPresenter::Presentation presentation, QDialog* dialog);

private:
    void schedule();
    void presentNext();
    QDialog* make(Presentation presentation);
    QDialog* deleteSheet(const DeleteTexts& texts, std::function<void()> confirm);
    void closed(Presentation presentation);
    void clear(Presentation presentation);
    void modelChanged(ModelProperty property);

    QPointer<QWidget> window_;
    AppModel& model_;
    UserDefaults& defaults_;
    std::optional<QString> sampleFolder_;
    bool showWelcome_ = false;
    bool scheduled_ = false;
    std::optional<Presentation> current_;
    QPointer<QDialog> dialog_;
    // Runs after the current dialog closed by its confirming button, with
    // the values captured when it was presented.
    std::function<void()> onConfirm_;
    bool confirmed_ = false;
    SheetFactory linkSheet_;
    SmartSheetFactory smartSheet_;
    DeleteSheetFactory deleteSheet_;
    std::function<void(const PendingGoogleAdd&)> confirmGoogleAdd_;
};

// A message box whose texts are always shown as plain text.
QMessageBox* plainMessageBox(QWidget* parent, const QString& title, const QString& message);
