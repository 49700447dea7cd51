#include "app/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QEvent>
#include <QListView>
#include <QTreeView>
#include <QUrl>

void SystemDesktopShell::revealInFileManager(const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asked without waiting; when no file manager answers the interface, the
    // folder that holds the item opens instead.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
    const QString parent = QFileInfo(path).absolutePath();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, parent](QDBusPendingCallWatcher*) {
        if (watcher->isError())
            QDesktopServices::openUrl(QUrl::fromLocalFile(parent));
        watcher->deleteLater();
    });
}

void SystemDesktopShell::openInFileManager(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QStringList DialogFolderChooser::chooseFolders(const FolderPanel& panel) {
    QFileDialog dialog(parent_, panel.title, panel.directory);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, panel.prompt.isEmpty() ? QStringLiteral("Choose") : panel.prompt);
    dialog.setWindowModality(Qt::WindowModal);
    if (!panel.canCreateFolders)
        dialog.setOption(QFileDialog::ReadOnly, true);
    if (panel.allowsMultipleSelection) {
        // The desktop's own dialog picks one folder; Qt's own lets several be chosen.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        for (auto* view : dialog.findChildren<QAbstractItemView*>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void DialogFolderChooser::explain(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, title, QMessageBox::Ok, parent_);
    box.setInformativeText(text);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

namespace {

// A file dialog whose confirm button takes the selected rows as they are,
// folders included, where the plain dialog would open a selected folder. A
// path typed in the name field is never taken that way: a folder it names
// opens in the dialog, so typing "/" and Return cannot import a whole disk.
class ItemDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    QStringList chosen;

    // Tells typed text from the names the dialog writes for a chosen row.
    // Call once the dialog's own widgets exist.
    void watchTyping() {
        if (auto* edit = nameEdit()) {
            connect(edit, &QLineEdit::textEdited, this, [this] { typed_ = true; });
        }
        // A press in a list chooses rows there; the name field then shows
        // their names, which are no longer typed text.
        for (auto* view : findChildren<QAbstractItemView*>()) {
            view->installEventFilter(this);
            view->viewport()->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
            typed_ = false;
        return QFileDialog::eventFilter(watched, event);
    }

    void accept() override {
        QLineEdit* edit = nameEdit();
        const QString text = edit ? edit->text().trimmed() : QString();
        if (typed_ && !text.isEmpty()) {
            QString path = text;
            if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
                path = QDir::homePath() + path.mid(1);
            const QFileInfo info(QDir(directory().absolutePath()).absoluteFilePath(path));
            if (info.isDir()) {
                setDirectory(info.absoluteFilePath());
                edit->clear();
                typed_ = false;
                return;
            }
            // A typed file name: the dialog checks it is there and takes it.
            QFileDialog::accept();
            return;
        }
        QStringList rows;
        for (auto* view : findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->selectionModel())
                continue;
            for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
                // Only rows of the folder shown: completion may select one
                // elsewhere.
                if (index.parent() == view->rootIndex())
                    rows << index.data(QFileSystemModel::FilePathRole).toString();
            }
        }
        rows.removeAll(QString());
        rows.removeDuplicates();
        if (rows.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        chosen = rows;
        QDialog::accept();
    }

private:
    QLineEdit* nameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    bool typed_ = false;
};

} // namespace

QStringList DialogImportChooser::chooseItems(const ImportPanel& panel) {
    ItemDialog dialog(parent_, panel.title, panel.directory);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (!panel.filters.isEmpty())
        dialog.setNameFilters(panel.filters);
    dialog.setLabelText(QFileDialog::Accept, panel.prompt.isEmpty() ? QStringLiteral("Choose") : panel.prompt);
    dialog.setWindowModality(Qt::WindowModal);
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dialog.watchTyping();
    if (!panel.message.isEmpty()) {
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* label = new QLabel(panel.message, &dialog);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosen.isEmpty() ? dialog.selectedFiles() : dialog.chosen;
}

void openFolderCreatingIt(DesktopShell& shell, const QString& folder) {
    QDir().mkpath(folder);
    shell.openInFileManager(folder);
}
