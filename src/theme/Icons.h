#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QPainter;
class QRectF;

// The interface's icons. Views ask for an icon by the name the design gives
// it (a symbol name such as "magnifyingglass", or a collection icon's name);
// the table of the build maps it to a Lucide icon, drawn as a mask in one
// colour.
namespace Icons {

// The side of an icon in bars and rows (beside the 14-pixel bar-icon font).
inline constexpr int barIconSide = 16;

// The Lucide icon drawn for a name, or none when the table does not know it.
std::optional<QString> lucideName(const QString& name);
// Every name of the table, in its order.
QStringList names();
// The resource path of the icon drawn for a name (empty when unknown).
QString resourcePath(const QString& name);

// The icon filled with one colour, `side` device-independent pixels square
// at the given pixel ratio; a null pixmap for an unknown name.
QPixmap pixmap(const QString& name, const QColor& colour, int side, qreal devicePixelRatio = 1);
// Draws the icon centred in a rectangle, as large as fits.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour);
// An icon for buttons and menu items in one colour.
QIcon icon(const QString& name, const QColor& colour, int side = barIconSide);
// Sets such an icon on a button and notes its name, colour and side on the
// button, so a change of theme can draw it again in the new colour.
void setIcon(QAbstractButton* button, const QString& name, const QColor& colour, int side = barIconSide);
inline constexpr const char* iconNameProperty = "kestovaIconName";
inline constexpr const char* iconColourProperty = "kestovaIconColour";
inline constexpr const char* iconSideProperty = "kestovaIconSide";

// The program's own icon (its windows', the welcome sheet's and the desktop
// entry's), drawn from its SVG at any size.
QIcon application();

} // namespace Icons

// One icon in a fixed frame (the frame can be wider than the icon, as in the
// 20-pixel columns of sidebar rows); takes no space for an unknown name.
class IconView final : public QWidget {
public:
    IconView(const QString& name, const QColor& colour, int side = Icons::barIconSide, QWidget* parent = nullptr);

    void setName(const QString& name);
    void setColour(const QColor& colour);
    void setFrame(const QSize& frame);
    QString name() const { return name_; }
    QColor colour() const { return colour_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QColor colour_;
    int side_;
    QSize frame_;
};
