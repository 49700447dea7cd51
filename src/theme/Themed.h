#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class ThemeStore;

// The root of every window that follows the theme: it builds its content
// with the factory it is given, sets the body text's letter spacing on it,
// and throws it away and builds it anew after every apply of the theme store,
// so every colour is taken afresh and the state of the views inside starts
// over.
class Themed final : public QWidget {
    Q_OBJECT
public:
    // Makes the content; the host takes ownership.
    using Factory = std::function<QWidget*()>;

    explicit Themed(Factory factory, QWidget* parent = nullptr);
    Themed(Factory factory, ThemeStore& store, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

signals:
    // After each build, first included.
    void built(QWidget* content);

private:
    void build();

    Factory factory_;
    QPointer<QWidget> content_;
};
