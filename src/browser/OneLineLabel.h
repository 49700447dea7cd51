#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// A line of plain text cut at its end to the width it is given; it never
// widens its window.
class OneLineLabel final : public QWidget {
public:
    OneLineLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};
