/*
 * Checks the application object by running real windows and a real event loop against it. The
 * alert tests ask which windows count as alerts and where keyboard focus goes when one opens. The
 * quit tests store activations through the model's worker, hand the model to the application,
 * leave the event loop, then read the library back to see what the quit removed. The application
 * is built once in main and shared by the tests, while the model and library come from the
 * fixture.
 */
#include "app/KestovaApplication.h"

#include "../model/ModelTest.h"
#include "WindowWaits.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

KestovaApplication& app() {
    // The cast is unchecked; it holds because main constructs a KestovaApplication before running
    // the tests.
    return *static_cast<KestovaApplication*>(QCoreApplication::instance());
}

// Runs the event loop until it quits, failing the test (and quitting) when
// it has not after a generous limit.
void runUntilQuit() {
    bool timedOut = false;
    // Declared after timedOut, so the timer is destroyed first and its lambda cannot write to a
    // dead variable.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::quit();
    });
    guard.start(testsupport::waitLimit);
    QCoreApplication::exec();
    EXPECT_FALSE(timedOut) << "the program did not quit";
}

// This dialog and the next differ only in name, and Q_OBJECT gives each class its own meta-object
// to carry that name.
class WarningAlertBox final : public QDialog {
    Q_OBJECT
};
class Lowercasealertpanel final : public QDialog {
    Q_OBJECT
};

class QuitTest : public modelfixtures::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        makeModel();
        openIndex();
    }
    void record(const QString& path, Activation::Scope scope) {
        // waitFor blocks until the worker has finished, so the activation is stored before the
        // next statement runs.
        QCoro::waitFor(model().worker->run([path, scope](Library& library) { library.recordActivation(path, scope); }));
    }
    std::map<QString, Library::ActivationRecord> records() {
        return QCoro::waitFor(model().worker->run([](Library& library) { return library.activations(); }));
    }
};

} // namespace

TEST(AlertWindows, WhichWindowsAreAlerts) {
    QMessageBox box;
    QDialog dialog;
    WarningAlertBox alertBox;
    Lowercasealertpanel lowercase;
    QWidget plain;
    EXPECT_TRUE(KestovaApplication::isAlertWindow(&box));
    EXPECT_TRUE(KestovaApplication::isAlertWindow(&alertBox));
    EXPECT_FALSE(KestovaApplication::isAlertWindow(&dialog));
    EXPECT_FALSE(KestovaApplication::isAlertWindow(&lowercase)) << "letter case counts";
    EXPECT_FALSE(KestovaApplication::isAlertWindow(&plain));
    EXPECT_FALSE(KestovaApplication::isAlertWindow(nullptr));
}

TEST(AlertWindows, AnAlertOpensWithNoFocusedControlAndReturnStillAnswersIt) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Something went wrong"), QStringLiteral("Details"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(testsupport::active(&box));
    // A window's focusWidget() may still name a child that has lost the focus, so either state is
    // accepted here.
    ASSERT_TRUE(testsupport::waitFor([&box] { return box.focusWidget() == nullptr || !box.focusWidget()->hasFocus(); }));
    QTest::qWait(0);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);

    // The key goes to the box itself, since no control has focus; the dialog answers with its
    // default button, hence Ok and not Cancel.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.result(), QMessageBox::Ok);
}

TEST(AlertWindows, AnOrdinaryWindowKeepsItsFocus) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* field = new QLineEdit(&dialog);
    layout->addWidget(field);
    field->setFocus();
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(testsupport::active(&dialog));
    // Lets deferred focus changes run first, so a focus wrongly cleared after opening would be
    // noticed.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST(Quitting, ClosingTheLastWindowQuits) {
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    QWidget window;
    window.show();
    // The zero timer closes the window once exec() is running; a quit requested before the loop
    // starts would be lost.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    runUntilQuit();
}

TEST_F(QuitTest, QuittingTurnsOffTheSessionFontsOnce) {
    const QString session = home().path(QStringLiteral("Fonts/Session.ttf"));
    const QString kept = home().path(QStringLiteral("Fonts/Kept.ttf"));
    record(session, Activation::Scope::session);
    record(kept, Activation::Scope::persistent);
    app().setModel(&model());

    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    runUntilQuit();
    auto after = records();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.begin()->first, kept);

    // The clean-up ran; a later quit does not run it again.
    record(session, Activation::Scope::session);
    app().runQuitCleanup();
    // Kept plus the newly recorded session font make 2; a second clean-up would leave 1.
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(QuitTest, SigtermQuitsTheOrdinaryWayAndCleansUp) {
    const QString session = home().path(QStringLiteral("Fonts/Session.ttf"));
    record(session, Activation::Scope::session);
    app().setModel(&model());
    // With the default signal action the process would die here, so returning from runUntilQuit
    // already shows that the signal became a quit.
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    runUntilQuit();
    EXPECT_TRUE(records().empty());
}

TEST_F(QuitTest, QuittingWithoutAModelOrAfterItWentCleansNothingUp) {
    record(home().path(QStringLiteral("Fonts/Session.ttf")), Activation::Scope::session);
    EXPECT_EQ(app().model(), nullptr);
    {
        // A model that is gone by quit time is not kept alive or called.
        AppModel gone(defaults());
        app().setModel(&gone);
    }
    // The model died with its scope, so the application must notice the destruction and not hold a
    // stale pointer.
    EXPECT_EQ(app().model(), nullptr);
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    runUntilQuit();
    EXPECT_EQ(records().size(), 1u);
}

// These tests need the program's own application object, so this program
// has a main of its own.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleMock(&argc, argv);
    // Google Mock has already taken its own flags out of argv, and widgets need this object before
    // any test creates one.
    KestovaApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

#include "KestovaApplicationTest.moc"
