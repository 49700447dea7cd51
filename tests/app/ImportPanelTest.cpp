// The import panel as the user sees it: Qt's file dialog with the panel's
// filters, over a folder of real files.

#include "app/DesktopServices.h"

#include "TestHome.h"
#include "QtPrinters.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ImportPanelTest : public testsupport::IsolatedTest {};

// The names the dialog's file list shows now (its side bar of places left
// out).
QSet<QString> shownNames(QFileDialog& dialog) {
    QSet<QString> names;
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!view || !view->model())
        return names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names.insert(view->model()->index(row, 0, root).data().toString());
    return names;
}

TEST_F(ImportPanelTest, ListsTheFormatsTheImportReadsAndEveryFileOnRequest) {
    const QString folder = home().path(QStringLiteral("Exports"));
    for (const char* name : {"Work.collection", "Sets.xml", "Suitcase.txt", "Old.fexbackup", "Basic.ttf", "photo.jpg"})
        testsupport::writeFile(folder + u'/' + QString::fromLatin1(name), "x");
    QDir().mkpath(folder + QStringLiteral("/Vault.fontvault"));
    const QStringList filters{QStringLiteral("Font manager exports (*.collection *.library *.fexbackup *.fexconfig "
                                             "*.backup *.zip *.plist *.xml *.txt)"),
                              QStringLiteral("All files (*)")};
    const ImportPanel panel{QStringLiteral("Import from Another Font Manager"), QStringLiteral("Import"), QString(),
                            folder, filters};

    QSet<QString> exportsOnly;
    QSet<QString> everything;
    QStringList shownFilters;
    // Runs inside the panel's own event loop once it is showing.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }))
            return;
        shownFilters = dialog->nameFilters();
        const QSet<QString> exports{"Work.collection", "Sets.xml", "Suitcase.txt", "Old.fexbackup", "Vault.fontvault"};
        (void)QTest::qWaitFor([&] { return shownNames(*dialog) == exports; });
        exportsOnly = shownNames(*dialog);
        dialog->selectNameFilter(filters[1]);
        (void)QTest::qWaitFor([&] { return shownNames(*dialog).contains(QStringLiteral("Basic.ttf")); });
        everything = shownNames(*dialog);
        dialog->reject();
    });
    QWidget window;
    DialogImportChooser chooser(&window);
    EXPECT_TRUE(chooser.chooseItems(panel).isEmpty());
    EXPECT_EQ(shownFilters, filters);
    EXPECT_EQ(exportsOnly, (QSet<QString>{"Work.collection", "Sets.xml", "Suitcase.txt", "Old.fexbackup",
                                          "Vault.fontvault"}))
        << "folders are always listed";
    EXPECT_EQ(everything, (QSet<QString>{"Work.collection", "Sets.xml", "Suitcase.txt", "Old.fexbackup",
                                         "Vault.fontvault", "Basic.ttf", "photo.jpg"}));
}

} // namespace
