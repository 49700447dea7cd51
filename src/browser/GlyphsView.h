#pragma once

#include "browser/GlyphFont.h"
#include "browser/GlyphTexts.h"
#include "library/GlyphCatalog.h"
#include "model/AppModel.h"

#include <QAbstractScrollArea>
#include <QFuture>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class GlyphCanvasView;

// The grid of glyph cells. Only the cells in view are drawn, each from the
// font's kept outlines, so a face of tens of thousands of glyphs scrolls
// without building anything for the cells out of view.
class GlyphGrid final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit GlyphGrid(QWidget* parent = nullptr);

    // The glyph ids shown, in order.
    void setGlyphs(std::shared_ptr<const GlyphFont> font, std::shared_ptr<const std::vector<GlyphEntry>> entries,
                   std::vector<int> shown);
    void setSelected(std::optional<int> glyph);
    GlyphTexts::GridLayout gridLayout() const;
    const std::vector<int>& shown() const { return shown_; }
    // The cells drawn by the last paint.
    qsizetype lastPainted() const { return lastPainted_; }
    // The rectangle of a shown position in the viewport.
    QRect cellRect(qsizetype position) const;
    // The positions of the shown glyphs in view, first and past the last.
    std::pair<qsizetype, qsizetype> inView() const;
    const GlyphEntry* entryAt(qsizetype position) const;
    std::optional<int> selected() const { return selected_; }

signals:
    void glyphClicked(int glyph);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateScrollRange();
    std::optional<qsizetype> positionAt(QPoint point) const;

    std::shared_ptr<const GlyphFont> font_;
    std::shared_ptr<const std::vector<GlyphEntry>> entries_;
    std::vector<int> shown_;
    std::optional<int> selected_;
    qsizetype lastPainted_ = 0;
};

// The window "glyphs": every glyph of one face of the family the model's
// glyphFamily names, a style picker, a search by character, code point or
// glyph name, and the chosen glyph's details with Copy Character.
class GlyphsView final : public QWidget {
    Q_OBJECT
public:
    // The shown face, opened once, and its glyphs.
    struct FaceRead {
        std::shared_ptr<const GlyphFont> font;
        std::shared_ptr<const std::vector<GlyphEntry>> entries;
    };
    using Reader = std::function<QFuture<FaceRead>(QString path, int faceIndex)>;
    // Opens the face and lists its glyphs on the shared thread pool.
    static Reader onThreadPool();

    explicit GlyphsView(AppModel& model, Reader reader = onThreadPool(), QWidget* parent = nullptr);

    const std::vector<FaceDetail>& faces() const { return faces_; }
    std::optional<std::int64_t> faceID() const { return faceID_; }
    bool isLoading() const { return loading_; }
    bool hasFont() const { return font_ != nullptr; }
    qsizetype glyphCount() const { return entries_ ? qsizetype(entries_->size()) : 0; }
    const QString& query() const { return query_; }
    std::optional<int> selectedGlyph() const { return selectedGlyph_; }
    bool isCopied() const { return copied_; }
    GlyphTexts::Body body() const;
    QString subtitle() const;

    void chooseFace(std::int64_t id);
    void setQuery(const QString& query);
    void chooseGlyph(int glyph);
    void copyCharacter();

    QLineEdit* searchField() const { return search_; }
    GlyphGrid* grid() const { return grid_; }
    QComboBox* stylePicker() const { return picker_; }
    QWidget* detailPanel() const { return detail_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadFamily(FamilySummary family);
    QCoro::Task<void> loadFace(std::int64_t id, std::uint64_t generation);
    void familyChanged();
    void faceChanged();
    void refilter();
    void refresh();
    void refreshDetail();
    QWidget* makeHeader();
    QWidget* makeBody();
    QWidget* makeDetail();

    AppModel& model_;
    Reader reader_;
    std::optional<std::int64_t> familyID_;
    std::uint64_t familyGeneration_ = 0;
    std::uint64_t faceGeneration_ = 0;

    std::vector<FaceDetail> faces_;
    std::optional<std::int64_t> faceID_;
    std::shared_ptr<const GlyphFont> font_;
    std::shared_ptr<const std::vector<GlyphEntry>> entries_;
    qsizetype withCharacter_ = 0;
    bool loading_ = false;
    QString query_;
    std::optional<int> selectedGlyph_;
    bool copied_ = false;

    QWidget* noFamily_ = nullptr;
    QWidget* shown_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* clear_ = nullptr;
    QStackedWidget* body_ = nullptr;
    GlyphGrid* grid_ = nullptr;
    QLabel* noMatchTitle_ = nullptr;
    QLabel* unreadableMessage_ = nullptr;
    QWidget* detail_ = nullptr;
    GlyphCanvasView* canvas_ = nullptr;
    QLabel* detailTitle_ = nullptr;
    QWidget* pointsRow_ = nullptr;
    QLabel* points_ = nullptr;
    QWidget* nameRow_ = nullptr;
    QLabel* glyphName_ = nullptr;
    QLabel* glyphID_ = nullptr;
    QWidget* copyRow_ = nullptr;
    QLabel* copiedLabel_ = nullptr;
};
