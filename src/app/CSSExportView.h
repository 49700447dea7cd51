#pragma once

#include "app/CSSExportTexts.h"
#include "model/CSSExportRequest.h"
#include "model/FolderShell.h"
#include "records/LibraryRecords.h"
#include "webexport/CSSExport.h"

#include <QFuture>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class AppModel;
class MiddleElidedLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The panels the export window shows, so that tests can answer them.
struct CSSExportPanels {
    // The file to save the style sheet as; none when cancelled.
    std::function<std::optional<QString>(QWidget* parent)> saveFile;
    // The web project's folder; none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const FolderPanel& panel)> chooseFolder;

    // The desktop's file and folder dialogs.
    static CSSExportPanels dialogs();
};

// The window "css-export": the faces of the families of the model's pending
// web export with their licence verdicts, the options of the style sheet, the
// style sheet itself and the faces it leaves out, and Copy, Save and Export.
class CSSExportView final : public QWidget {
    Q_OBJECT
public:
    // Builds the face records of one family, off the main thread: they open
    // font files and read the licence files beside them.
    using FaceBuilder =
        std::function<QFuture<std::vector<WebFontFace>>(QString family, std::vector<FaceDetail> faces)>;
    static FaceBuilder onThreadPool();

    explicit CSSExportView(AppModel& model, CSSExportPanels panels = CSSExportPanels::dialogs(),
                           FaceBuilder builder = onThreadPool(), QWidget* parent = nullptr);

    const std::vector<WebFontFace>& faces() const { return faces_; }
    bool isLoading() const { return loading_; }
    bool isRelative() const { return relative_; }
    const QString& folder() const { return folder_; }
    bool includesRestricted() const { return includeRestricted_; }
    const std::optional<QString>& message() const { return message_; }
    // The style sheet of the current faces and options, made anew each time.
    CSSExport::Result result() const;

    void setRelative(bool relative);
    void setFolder(const QString& folder);
    void setIncludeRestricted(bool include);

    void copyCSS();
    void saveCSS();
    void exportToFolder();

    // One row of the family list.
    struct FamilyRow {
        std::int64_t id = 0;
        QWidget* row = nullptr;
        QLabel* summary = nullptr;
        QLabel* reason = nullptr;
    };
    const std::vector<FamilyRow>& familyRows() const { return rows_; }
    MiddleElidedLabel* titleLabel() const { return title_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* primaryButton() const { return primary_; }
    QLineEdit* folderField() const { return folderField_; }
    QPlainTextEdit* styleSheetText() const { return styleSheet_; }
    QLabel* warningLabel() const { return warning_; }
    QWidget* leftOutSection() const { return leftOut_; }
    QLabel* messageLabel() const { return messageLabel_; }

private:
    void requestChanged();
    void reload();
    QCoro::Task<void> loadFaces(std::vector<FamilySummary> families, std::uint64_t generation);
    void rebuildFamilies();
    void refresh();
    QWidget* makeRequestPage();
    QWidget* makeOptions();

    AppModel& model_;
    CSSExportPanels panels_;
    FaceBuilder builder_;
    // The request the faces were read for.
    std::optional<CSSExportRequest> key_;
    // Counts the reloads; a load stores its faces only while it is the last.
    std::uint64_t generation_ = 0;

    std::vector<WebFontFace> faces_;
    bool loading_ = false;
    bool relative_ = true;
    QString folder_ = QStringLiteral("fonts");
    bool includeRestricted_ = false;
    std::optional<QString> message_;

    QStackedWidget* pages_ = nullptr;
    MiddleElidedLabel* title_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* primary_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QVBoxLayout* familyLayout_ = nullptr;
    std::vector<FamilyRow> rows_;
    QPushButton* relativeSegment_ = nullptr;
    QPushButton* fileSegment_ = nullptr;
    QLineEdit* folderField_ = nullptr;
    QCheckBox* includeBox_ = nullptr;
    QLabel* warning_ = nullptr;
    QPlainTextEdit* styleSheet_ = nullptr;
    QWidget* leftOut_ = nullptr;
    QLabel* leftOutHeading_ = nullptr;
    QVBoxLayout* leftOutLines_ = nullptr;
    QLabel* messageLabel_ = nullptr;
};
