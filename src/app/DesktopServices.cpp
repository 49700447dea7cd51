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
// folders included, where the plain dialog would open a selected folder.
class ItemDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    QStringList chosen;

    void accept() override {
        QStringList rows;
        for (auto* view : findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->selectionModel())
                continue;
            for (const QModelIndex& index : view->selectionModel()->selectedRows())
                rows << index.data(QFileSystemModel::FilePathRole).toString();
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
