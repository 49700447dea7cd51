#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running program per user session. A later start of the program (from
// the desktop's launcher, say) hands its activation to the running one and
// ends; the running one then shows its main window, opening a new one when
// the last was closed. The socket lives in the user's private runtime folder.
class RunningInstance final : public QObject {
    Q_OBJECT
public:
    explicit RunningInstance(QString socketPath, QObject* parent = nullptr);
    ~RunningInstance() override;

    // $XDG_RUNTIME_DIR/<application id>.activate, or empty without a runtime
    // folder (then every start runs on its own).
    static QString defaultPath();

    // Asks a running program to take the activation; true when it did and
    // this start should end.
    bool handOff() const;
    // Listens for later starts; false when the socket could not be made.
    bool listen();

signals:
    void activated();

private:
    QString path_;
    QLocalServer* server_ = nullptr;
};
