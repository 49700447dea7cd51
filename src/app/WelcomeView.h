#pragma once

#include <QDialog>

#include <optional>

class AppModel;
class QCheckBox;
class QLabel;
class QPushButton;

// The sheet that greets a new user: what the program does in three rows, a
// switch that opens it at login, and the ways to begin. Any close counts as
// having seen it; the presenter records that.
class WelcomeView final : public QDialog {
    Q_OBJECT
public:
    // The buttons besides "Get Started", which is always there.
    struct Buttons {
        bool trySamples = false;
        bool chooseFolder = false;
        bool operator==(const Buttons&) const = default;
    };
    static constexpr int cardWidth = 520;

    static Buttons buttons(bool needsLibraryFolder, const std::optional<QString>& sampleFolder);

    // sampleFolder: the sample fonts among the program's resources, if any.
    WelcomeView(AppModel& model, std::optional<QString> sampleFolder, QWidget* parent = nullptr);

    // What the switch does when the user flips it: asks for the login item,
    // shows the failure if any, and shows the item's real state afterwards.
    void setOpenAtLogin(bool on);

    QCheckBox* loginSwitch() const { return login_; }
    QLabel* loginError() const { return loginError_; }
    QPushButton* sampleButton() const { return samples_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* getStartedButton() const { return getStarted_; }

private:
    void closeIfFolderChosen();
    void refreshButtons();
    void fitHeight();

    AppModel& model_;
    std::optional<QString> sampleFolder_;
    QCheckBox* login_ = nullptr;
    QLabel* loginError_ = nullptr;
    QPushButton* samples_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* getStarted_ = nullptr;
};
