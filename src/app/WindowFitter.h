#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QScreen;

// Keeps a window inside the visible area of its screen (WindowFit): once
// when it is first shown, again once the window manager's frame is known or
// changes (the frame counts, not only the inside), and whenever the window
// moves to another screen or any screen's geometry changes. A move or resize
// by the user within a screen fits nothing. Not in full screen.
class WindowFitter final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit WindowFitter(QWidget* window);
    ~WindowFitter() override;

    // Fits the window now.
    void fit();
    // How often a fit actually moved or resized the window.
    int fits() const { return fits_; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // The window manager's frame around the inside, as now known.
    QMargins decorations() const;
    void refitIfFramed();
    void start();
    void watchScreen(QScreen* screen);

    QPointer<QWidget> window_;
    bool watching_ = false;
    int fits_ = 0;
    // The frame the last fit counted.
    QMargins fitted_;
};
