// The import panel as the user sees it: Qt's file dialog with the panel's
// filters, over a folder of real files.

#include "app/DesktopServices.h"

#include "TestHome.h"
#include "QtPrinters.h"
#include "WindowWaits.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Adds nothing of its own; it gives these tests a suite name on top of the isolated set up.
class ImportPanelTest : public testsupport::IsolatedTest {};

// The names the dialog's file list shows now (its side bar of places left
// out).
QSet<QString> shownNames(QFileDialog& dialog) {
    QSet<QString> names;
    // Qt's own dialog gives its file list this object name. Without such a list the result is an
    // empty set, so a caller that waits for a name runs into its time limit instead of a null
    // pointer.
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!view || !view->model())
        return names;
    // The model covers more of the file system than the open folder, so rows are counted under the
    // view's root. Qt fills the folder in the background, so one reading may be incomplete and
    // callers repeat it until it fits.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names.insert(view->model()->index(row, 0, root).data().toString());
    return names;
}

TEST_F(ImportPanelTest, ListsTheFormatsTheImportReadsAndEveryFileOnRequest) {
    const QString folder = home().path(QStringLiteral("Exports"));
    // Four of these names match the first filter; Basic.ttf and photo.jpg do not. Filtering goes
    // by name, so one byte of content is enough.
    for (const char* name : {"Work.collection", "Sets.xml", "Suitcase.txt", "Old.fexbackup", "Basic.ttf", "photo.jpg"})
        testsupport::writeFile(folder + u'/' + QString::fromLatin1(name), "x");
    // A folder whose ending is in no filter: it must be listed all the same, since name filters do
    // not hide folders.
    QDir().mkpath(folder + QStringLiteral("/Vault.fontvault"));
    const QStringList filters{QStringLiteral("Font manager exports (*.collection *.library *.fexbackup *.fexconfig "
                                             "*.backup *.zip *.plist *.xml *.txt)"),
                              QStringLiteral("All files (*)")};
    const ImportPanel panel{QStringLiteral("Import from Another Font Manager"), QStringLiteral("Import"), QString(),
                            folder, filters};

    // What the dialog showed is collected here and compared after it has closed, so a wrong list
    // cannot leave the panel open.
    QSet<QString> exportsOnly;
    QSet<QString> everything;
    QStringList shownFilters;
    // Runs inside the panel's own event loop once it is showing.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        // The condition stores the dialog as it tests for it, so the pointer is set once the wait
        // succeeds.
        if (!testsupport::waitFor([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }))
            return;
        shownFilters = dialog->nameFilters();
        const QSet<QString> exports{"Work.collection", "Sets.xml", "Suitcase.txt", "Old.fexbackup", "Vault.fontvault"};
        (void)testsupport::waitFor([&] { return shownNames(*dialog) == exports; });
        // The list is read again whether or not the wait succeeded, so a failure below prints the
        // names that were really shown.
        exportsOnly = shownNames(*dialog);
        dialog->selectNameFilter(filters[1]);
        (void)testsupport::waitFor([&] { return shownNames(*dialog).contains(QStringLiteral("Basic.ttf")); });
        everything = shownNames(*dialog);
        // Ends the panel's event loop; a dismissed panel returns no items.
        dialog->reject();
    });
    QWidget window;
    DialogImportChooser chooser(&window);
    // Blocks until the panel closes, so the timer that drives it has to be set up before this
    // call.
    EXPECT_TRUE(chooser.chooseItems(panel).isEmpty());
    EXPECT_EQ(shownFilters, filters);
    EXPECT_EQ(exportsOnly, (QSet<QString>{"Work.collection", "Sets.xml", "Suitcase.txt", "Old.fexbackup",
                                          "Vault.fontvault"}))
        << "folders are always listed";
    EXPECT_EQ(everything, (QSet<QString>{"Work.collection", "Sets.xml", "Suitcase.txt", "Old.fexbackup",
                                         "Vault.fontvault", "Basic.ttf", "photo.jpg"}));
}

// Clicks the row of the name in the dialog's file list, as the user would.
bool clickRow(QFileDialog& dialog, const QString& name) {
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    // The folder's rows arrive in the background, so the name may take a moment to appear.
    if (!view || !testsupport::waitFor([&] { return shownNames(dialog).contains(name); }))
        return false;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex index = view->model()->index(row, 0, root);
        if (index.data().toString() == name) {
            // A row scrolled out of sight has no place to click, so it is brought into view first.
            // visualRect() counts from the viewport, which is why the click goes there and not to
            // the view.
            view->scrollTo(index);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
            return true;
        }
    }
    return false;
}

TEST_F(ImportPanelTest, ATypedFolderOpensInThePanelAndOnlyAChosenItemIsImported) {
    const QString exports = QDir::homePath() + QStringLiteral("/Exports");
    testsupport::writeFile(exports + QStringLiteral("/Work.collection"), "x");
    QDir().mkpath(exports + QStringLiteral("/Vault.fontvault"));
    const QString fonts = QDir::homePath() + QStringLiteral("/Shared Fonts");
    testsupport::writeFile(fonts + QStringLiteral("/Basic.ttf"), "x");
    const ImportPanel panel{QStringLiteral("Import from Another Font Manager"), QStringLiteral("Import"), QString(),
                            exports, {QStringLiteral("All files (*)")}};
    // Cleaned so that a trailing slash or a doubled one does not make equal folders differ.
    const auto folderOf = [](QFileDialog& dialog) { return QDir::cleanPath(dialog.directory().absolutePath()); };

    QStringList visited;
    bool stillOpen = true;
    // Queues the steps for the next panel, so it must be called before chooseItems(), which
    // blocks. The steps are captured by value because the parameter is gone by the time the timer
    // fires; the other captures live until the test ends.
    const auto drive = [&](const std::function<void(QFileDialog&, QLineEdit&)>& choose) {
        QTimer::singleShot(0, [&, choose] {
            QFileDialog* dialog = nullptr;
            if (!testsupport::waitFor([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }))
                return;
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) {
                // Without the name field there is nothing to drive, and chooseItems() would not
                // return unless the panel is closed.
                dialog->reject();
                return;
            }
            choose(*dialog, *edit);
        });
    };
    const auto typeAndReturn = [&](QFileDialog& dialog, QLineEdit& edit, const QString& text, const QString& folder) {
        edit.setFocus();
        QTest::keyClicks(&edit, text);
        QTest::keyClick(&edit, Qt::Key_Return);
        (void)testsupport::waitFor([&] { return folderOf(dialog) == folder; });
        // The folder reached is recorded even if the wait ran out, so the comparison shows where
        // the panel really was. Once stillOpen is false, later steps cannot set it back.
        visited.append(folderOf(dialog));
        stillOpen = stillOpen && dialog.isVisible();
    };

    QWidget window;
    DialogImportChooser chooser(&window);
    // A typed path to a folder, the home folder and a folder's bare name:
    // each opens; then a clicked row and the Import button import it.
    drive([&](QFileDialog& dialog, QLineEdit& edit) {
        // The order matters: the bare name Exports is looked up in the folder then shown, and the
        // step before has just opened the home folder, where Exports lies.
        typeAndReturn(dialog, edit, fonts + QLatin1Char('/'), fonts);
        typeAndReturn(dialog, edit, QStringLiteral("~/"), QDir::homePath());
        typeAndReturn(dialog, edit, QStringLiteral("Exports"), exports);
        if (!clickRow(dialog, QStringLiteral("Work.collection"))) {
            dialog.reject();
            return;
        }
        // The button is found by its standard role, since the panel gives it a label of its own.
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open), Qt::LeftButton);
        // A panel that took the click for something else ends empty.
        if (dialog.isVisible())
            dialog.reject();
    });
    // Only the clicked file comes back; the three folders typed on the way are not in the result.
    EXPECT_EQ(chooser.chooseItems(panel), QStringList{exports + QStringLiteral("/Work.collection")});
    EXPECT_EQ(visited, (QStringList{fonts, QDir::homePath(), exports}));
    EXPECT_TRUE(stillOpen) << "typing a folder never closed the panel";

    // A folder typed and the Import button clicked opens it too; a folder
    // row clicked and imported is taken as it is, even after something was
    // typed and left in the field.
    visited.clear();
    drive([&](QFileDialog& dialog, QLineEdit& edit) {
        edit.setFocus();
        // The path is typed without a closing slash and confirmed with the button, so neither the
        // slash nor the Return key is what makes a folder open.
        QTest::keyClicks(&edit, fonts);
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open), Qt::LeftButton);
        (void)testsupport::waitFor([&] { return folderOf(dialog) == fonts; });
        visited.append(folderOf(dialog));
        stillOpen = stillOpen && dialog.isVisible();
        // The step before left the panel in the fonts folder, and the vault is in this one.
        dialog.setDirectory(exports);
        edit.setFocus();
        // These letters stay in the field on purpose: the row clicked afterwards has to decide
        // what is imported.
        QTest::keyClicks(&edit, QStringLiteral("Old"));
        if (!clickRow(dialog, QStringLiteral("Vault.fontvault"))) {
            dialog.reject();
            return;
        }
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open), Qt::LeftButton);
        // A panel that took the click for something else ends empty.
        if (dialog.isVisible())
            dialog.reject();
    });
    // A typed folder opens, but a folder picked as a row is itself the item and comes back whole.
    EXPECT_EQ(chooser.chooseItems(panel), QStringList{exports + QStringLiteral("/Vault.fontvault")});
    EXPECT_EQ(visited, QStringList{fonts});
    EXPECT_TRUE(stillOpen);
}

} // namespace
