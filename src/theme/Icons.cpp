/*
 * Turns icon names into pixmaps of one colour. A name is looked up in a hash built once from the
 * included table, which leads to an SVG in the resources; pixmap() renders it in device pixels,
 * recolours it and keeps it in QPixmapCache, and paint() and icon() both draw from there. An
 * unknown name gives an empty result at each step instead of an error, so nothing is drawn and
 * IconView hides itself.
 */
#include "theme/Icons.h"

#include <QAbstractButton>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <utility>
#include <vector>

namespace Icons {

namespace {

struct Entry {
    const char* name;
    const char* lucide;
};

const std::vector<Entry>& table() {
    static const std::vector<Entry> entries{
#include "theme/IconTable.inc"
    };
    return entries;
}

const QHash<QString, QString>& lookup() {
    // Built on first use and then kept. If the table has a name twice the later entry wins here,
    // while names() lists both.
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> out;
        for (const Entry& e : table())
            out.insert(QString::fromLatin1(e.name), QString::fromLatin1(e.lucide));
        return out;
    }();
    return map;
}

} // namespace

std::optional<QString> lucideName(const QString& name) {
    const auto it = lookup().constFind(name);
    if (it == lookup().constEnd())
        return std::nullopt;
    return *it;
}

QStringList names() {
    QStringList out;
    for (const Entry& e : table())
        out << QString::fromLatin1(e.name);
    return out;
}

QString resourcePath(const QString& name) {
    const auto lucide = lucideName(name);
    return lucide ? QStringLiteral(":/icons/lucide/%1.svg").arg(*lucide) : QString();
}

QPixmap pixmap(const QString& name, const QColor& colour, int side, qreal devicePixelRatio) {
    const QString path = resourcePath(name);
    if (path.isEmpty() || side <= 0)
        return {};
    // The key holds everything that changes the pixels, the colour's alpha included; a part left
    // out would hand back an icon made for another request.
    const QString key = QStringLiteral("kestova-icon:%1:%2:%3:%4")
                            .arg(name, colour.name(QColor::HexArgb))
                            .arg(side)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    // A side of 16 at a ratio of 1.5 gives 24 pixels; at least one pixel is kept because an empty
    // image cannot be painted on.
    const int pixels = qMax(1, qRound(side * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // Whatever the file's own colours, the shape becomes a mask filled
        // with the one colour asked for.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the colour by the alpha already drawn, so a half-covered edge pixel
        // stays half covered and edges remain smooth.
        painter.fillRect(image.rect(), colour);
    }
    QPixmap out = QPixmap::fromImage(std::move(image));
    // Makes the 24-pixel image count as 16 units wide; without it the icon would be drawn too
    // large on a dense screen.
    out.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, out);
    return out;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour) {
    const int side = qFloor(qMin(rect.width(), rect.height()));
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(name, colour, side, ratio);
    if (image.isNull())
        return;
    const QPointF corner(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0);
    // Whole coordinates keep the icon from being smeared over two pixels: a corner at 5.5 moves to
    // 6.
    painter.drawPixmap(QPointF(qRound(corner.x()), qRound(corner.y())), image);
}

QIcon icon(const QString& name, const QColor& colour, int side) {
    QIcon out;
    // The application's ratio is the highest among the screens, so the icon has enough pixels for
    // each of them.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QPixmap image = pixmap(name, colour, side, ratio);
    if (!image.isNull())
        out.addPixmap(image);
    return out;
}

void setIcon(QAbstractButton* button, const QString& name, const QColor& colour, int side) {
    button->setIcon(icon(name, colour, side));
    button->setProperty(iconNameProperty, name);
    button->setProperty(iconColourProperty, colour);
    button->setProperty(iconSideProperty, side);
}

QIcon application() {
    return QIcon(QStringLiteral(":/kestova/com.quorvantile.kestova.svg"));
}

} // namespace Icons

IconView::IconView(const QString& name, const QColor& colour, int side, QWidget* parent)
    : QWidget(parent), name_(name), colour_(colour), side_(side), frame_(side, side) {
    // Clicks go through to the widget below, so a row still reacts when its icon is hit.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setVisible(Icons::lucideName(name_).has_value());
}

void IconView::setName(const QString& name) {
    name_ = name;
    // Sets the visibility anew each time, so a known name also shows a view that its owner had
    // hidden.
    setVisible(Icons::lucideName(name_).has_value());
    update();
}

void IconView::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void IconView::setFrame(const QSize& frame) {
    frame_ = frame;
    // The size policy is fixed to the size hint, so the layout has to be told that the hint
    // changed or it keeps the old space.
    updateGeometry();
    update();
}

QSize IconView::sizeHint() const {
    return Icons::lucideName(name_) ? frame_ : QSize(0, 0);
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(QPointF((width() - side_) / 2.0, (height() - side_) / 2.0), QSizeF(side_, side_));
    Icons::paint(painter, box, name_, colour_);
}
