// The program's windows under a real window manager: a private X server
// (Xvfb) of a laptop's size with openbox, the program's windows opened in a
// child process, and every window's frame, as the window manager reports it,
// read from the X server and checked against the screen's work area.
//
// Run with "--open ID..." the program is the child: it opens those windows of
// the application and runs until it is asked to end.

#include "app/KestovaApp.h"
#include "app/KestovaApplication.h"
#include "app/Scenes.h"
#include "model/AppModel.h"
#include "paths/AppPaths.h"
#include "platform/UserDefaults.h"

#include "TestHome.h"
#include "SpinUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Every window of the program that a command opens, and the main window.
const QStringList windowIDs = {QStringLiteral("main"),       QStringLiteral("compare"),
                               QStringLiteral("duplicates"), QStringLiteral("css-export"),
                               QStringLiteral("glyphs"),     QStringLiteral("reference"),
                               QStringLiteral("vision"),     QStringLiteral("privacy"),
                               QStringLiteral("settings")};

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// A client connection to the private display, with the few requests the test
// asks.
class Display final {
public:
    explicit Display(const QByteArray& name) : connection_(xcb_connect(name.constData(), nullptr)) {
        if (xcb_connection_has_error(connection_.get()))
            connection_.reset();
        else
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
    }
    bool ok() const { return connection_ != nullptr; }

    xcb_atom_t atom(const char* name) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_.get(), xcb_intern_atom(connection_.get(), 0, std::strlen(name), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A property of 32-bit values; none when absent.
    std::optional<std::vector<uint32_t>> cardinals(xcb_window_t window, const char* name) {
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_.get(), xcb_get_property(connection_.get(), 0, window, atom(name), XCB_ATOM_ANY, 0, 1024),
            nullptr));
        if (!reply || reply->format != 32 || reply->value_len == 0)
            return std::nullopt;
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return std::vector<uint32_t>(values, values + reply->value_len);
    }

    QString title(xcb_window_t window) {
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_.get(),
            xcb_get_property(connection_.get(), 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
            nullptr));
        if (!reply)
            return {};
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 xcb_get_property_value_length(reply.get()));
    }

    // The window's inside in root coordinates.
    std::optional<QRect> inside(xcb_window_t window) {
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection_.get(), xcb_get_geometry(connection_.get(), window), nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            connection_.get(), xcb_translate_coordinates(connection_.get(), window, root_, 0, 0), nullptr));
        if (!geometry || !origin)
            return std::nullopt;
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

    // The windows on the root, mapped or not, for a failure's message.
    QStringList topLevels() {
        QStringList out;
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_.get(), xcb_query_tree(connection_.get(), root_), nullptr));
        if (!tree)
            return out;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                connection_.get(), xcb_get_window_attributes(connection_.get(), children[i]), nullptr));
            const QString name = title(children[i]);
            if (!name.isEmpty())
                out << QStringLiteral("%1%2").arg(name, attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
                                                            ? QStringLiteral(" (mapped)")
                                                            : QString());
        }
        return out;
    }

    bool managerRuns() { return cardinals(root_, "_NET_SUPPORTING_WM_CHECK").has_value(); }
    std::vector<uint32_t> clients() { return cardinals(root_, "_NET_CLIENT_LIST").value_or(std::vector<uint32_t>()); }
    // The work area of the first desktop, or the whole screen.
    QRect workArea() {
        if (const auto area = cardinals(root_, "_NET_WORKAREA"); area && area->size() >= 4)
            return QRect(int((*area)[0]), int((*area)[1]), int((*area)[2]), int((*area)[3]));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    }

private:
    std::unique_ptr<xcb_connection_t, XcbDisconnect> connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

struct Frame {
    QString title;
    QRect frame;  // with the decorations
    bool decorated = false;
};

// The other program runs on its own; this one only looks.
using testsupport::pollUntil;

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(30000);
    }
}

// A private X server of the given size with openbox on it, and the program's
// windows in a child process; all end with the object.
class Session final {
public:
    ~Session() {
        stop(program_);
        stop(manager_);
        x_.reset();
        stop(server_);
    }

    void startServer(const QSize& size) {
        // The server writes its display number when it accepts clients.
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
        ASSERT_TRUE(server_.waitForStarted()) << "Xvfb is missing: run scripts/install-deps";
        ASSERT_TRUE(pollUntil([this] {
            server_.waitForReadyRead(100);
            return server_.canReadLine();
        }));
        display_ = ":" + server_.readLine().trimmed();
        x_ = std::make_unique<Display>(display_);
        ASSERT_TRUE(x_->ok());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
        // The test's private home hides the system's folders and fonts; the
        // window manager needs them for its themes and title bars.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
        env.remove(QStringLiteral("FONTCONFIG_FILE"));
        env.remove(QStringLiteral("FONTCONFIG_PATH"));
        manager_.setProcessEnvironment(env);
        // openbox runs its start command once it manages the screen: the
        // file it makes says it is ready for the program's windows.
        QStringList managerArguments{QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                     QStringLiteral("touch ") + readyFile_};
        // The configuration a desktop user has, from the package.
        if (QFile::exists(QStringLiteral("/etc/xdg/openbox/rc.xml")))
            managerArguments << QStringLiteral("--config-file") << QStringLiteral("/etc/xdg/openbox/rc.xml");
        manager_.start(QStringLiteral("openbox"), managerArguments);
        ASSERT_TRUE(manager_.waitForStarted()) << "openbox is missing: run scripts/install-deps";
        ASSERT_TRUE(pollUntil([this] {
            return (x_->managerRuns() && QFile::exists(readyFile_)) || manager_.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(manager_.state(), QProcess::Running) << "openbox ended: " << manager_.readAllStandardError().toStdString();
    }

    void openWindows(const QStringList& ids) { startProgram(QStringList{QStringLiteral("--open")} + ids, false); }

    // The program in a mode of this test's main; with `reporting`, what it
    // writes is read line by line with nextLine.
    void startProgram(const QStringList& arguments, bool reporting) {
        program_.setProcessEnvironment(environment());
        program_.setProcessChannelMode(reporting ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
        program_.start(QCoreApplication::applicationFilePath(), arguments);
        ASSERT_TRUE(program_.waitForStarted());
    }

    // The next line the program wrote, once it is there; empty when the
    // program ended first.
    QString nextLine() {
        pollUntil([this] {
            program_.waitForReadyRead(100);
            return program_.canReadLine() || program_.state() == QProcess::NotRunning;
        });
        return QString::fromUtf8(program_.readLine()).trimmed();
    }

    // Runs xdotool on the display: real pointer and key input, through the
    // X server's test extension.
    bool xdotool(const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForStarted() && tool.waitForFinished(60000) && tool.exitCode() == 0;
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // The program's managed windows with their frames.
    std::vector<Frame> frames() {
        std::vector<Frame> out;
        for (const uint32_t client : x_->clients()) {
            const auto pid = x_->cardinals(client, "_NET_WM_PID");
            if (!pid || qint64((*pid)[0]) != program_.processId())
                continue;
            const auto inside = x_->inside(client);
            if (!inside)
                continue;
            Frame frame{x_->title(client), *inside, false};
            if (const auto extents = x_->cardinals(client, "_NET_FRAME_EXTENTS"); extents && extents->size() == 4) {
                // left, right, top, bottom
                const std::vector<uint32_t>& e = *extents;
                const QMargins m{static_cast<int>(e[0]), static_cast<int>(e[2]), static_cast<int>(e[1]),
                                 static_cast<int>(e[3])};
                frame.frame = inside->marginsAdded(m);
                frame.decorated = !m.isNull();
            }
            out.push_back(frame);
        }
        return out;
    }

    Display& x() { return *x_; }
    QString states() const {
        const auto state = [](const QProcess& p) {
            return p.state() == QProcess::Running ? QStringLiteral("running")
                                                  : QStringLiteral("ended with %1").arg(p.exitCode());
        };
        return QStringLiteral("openbox %1, program %2").arg(state(manager_), state(program_));
    }

private:
    QProcess server_;
    QProcess manager_;
    QProcess program_;
    QByteArray display_;
    std::unique_ptr<Display> x_;
    QTemporaryDir scratch_;
    const QString readyFile_ = scratch_.filePath(QStringLiteral("openbox-ready"));
};

class WindowManagerTest : public ::testing::Test {};

QString describe(const std::vector<Frame>& frames) {
    QStringList lines;
    for (const Frame& f : frames)
        lines << QStringLiteral("%1: %2,%3 %4x%5%6")
                     .arg(f.title)
                     .arg(f.frame.x())
                     .arg(f.frame.y())
                     .arg(f.frame.width())
                     .arg(f.frame.height())
                     .arg(f.decorated ? QString() : QStringLiteral(" (no frame yet)"));
    return lines.join(QStringLiteral("; "));
}

} // namespace

// The main window's default size is taller than a laptop's screen: its first
// fit must count the frame the window manager adds, so the title bar stays on
// the screen; every other window opens inside it too.
TEST_F(WindowManagerTest, EveryWindowsFrameIsInsideTheWorkAreaOfALaptopScreen) {
    struct Case {
        QSize screen;
        QStringList ids;
        QStringList titles;
    };
    const Case cases[] = {
        {QSize(1366, 768), windowIDs,
         {"Kestova", "Compare", "Find Duplicates", "Export CSS", "Glyphs", "Reference Set", "Vision Tags",
          "Privacy Policy", "Settings"}},
        {QSize(1280, 800), {QStringLiteral("main")}, {"Kestova"}},
        // Compare comparing two families of a library, opened beside the
        // main window: the window manager places it low on the screen.
        {QSize(1366, 768), {QStringLiteral("--compare-library"), QStringLiteral("main"), QStringLiteral("compare")},
         {"Kestova", "Compare"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.screen.width()).arg(c.screen.height()).toStdString());
        // A first start in a home of its own each time.
        testsupport::TestHome home;
        if (c.ids.contains(QStringLiteral("--compare-library"))) {
            // A library of two families, the welcome of the first start seen.
            const QString library = home.path(QStringLiteral("Fonts"));
            QDir().mkpath(library);
            ASSERT_TRUE(QFile::copy(testsupport::fixture("basic-regular.ttf"), library + "/Basic.ttf"));
            ASSERT_TRUE(QFile::copy(testsupport::fixture("monospaced.ttf"), library + "/Mono.ttf"));
            // The settings file the program reads, in this home.
            UserDefaults defaults(UserDefaults::standardFilePath(AppPaths::bundleIdentifier()));
            defaults.setValue(AppPaths::libraryRootKey, library);
            AppPaths::markWelcomeSeen(defaults);
        }
        Session session;
        session.startServer(c.screen);
        if (HasFatalFailure())
            return;
        session.openWindows(c.ids);
        if (HasFatalFailure())
            return;
        const QRect area = session.x().workArea();
        // Every window decorated by the window manager, and its frame inside
        // the work area.
        std::vector<Frame> seen;
        const bool settled = pollUntil([&] {
            seen = session.frames();
            QStringList missing = c.titles;
            for (const Frame& f : seen) {
                if (!f.decorated || !area.contains(f.frame))
                    return false;
                missing.removeAll(f.title);
            }
            return missing.isEmpty();
        });
        EXPECT_TRUE(settled) << "work area " << area.width() << "x" << area.height() << ": "
                             << describe(seen).toStdString() << " (" << session.states().toStdString()
                             << "; on the root: " << session.x().topLevels().join(QStringLiteral(", ")).toStdString()
                             << ")";
    }
}

// A file dragged in from a file manager that offers Copy, Move and Link and
// proposes Move: the main window answers Copy, so the original stays where it
// was while the library gets its copy. The drag is a real one between two
// windows of the program, moved by the X server's pointer.
TEST_F(WindowManagerTest, AFileDroppedOnTheMainWindowIsCopiedNeverMoved) {
    testsupport::TestHome home;
    const QString library = home.path(QStringLiteral("Fonts"));
    QDir().mkpath(library);
    const QString original = home.path(QStringLiteral("Downloads/Basic.ttf"));
    QDir().mkpath(QFileInfo(original).absolutePath());
    ASSERT_TRUE(QFile::copy(testsupport::fixture("basic-regular.ttf"), original));
    {
        UserDefaults defaults(UserDefaults::standardFilePath(AppPaths::bundleIdentifier()));
        defaults.setValue(AppPaths::libraryRootKey, library);
        AppPaths::markWelcomeSeen(defaults);
    }
    Session session;
    session.startServer(QSize(1366, 768));
    if (HasFatalFailure())
        return;
    session.startProgram({QStringLiteral("--drop"), original}, true);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(session.nextLine(), QStringLiteral("ready")) << session.states().toStdString();
    std::optional<QRect> main;
    std::optional<QRect> source;
    ASSERT_TRUE(pollUntil([&] {
        for (const Frame& f : session.frames()) {
            if (f.decorated && f.title == QStringLiteral("Kestova"))
                main = f.frame;
            if (f.decorated && f.title == QStringLiteral("Drag Source"))
                source = f.frame;
        }
        return main && source;
    })) << describe(session.frames()).toStdString();

    // Pressed on the source, moved over the results side of the main window
    // in steps, released there.
    const QPoint from = source->center();
    const QPoint to(main->x() + main->width() * 3 / 4, main->center().y());
    const auto number = [](int n) { return QString::number(n); };
    ASSERT_TRUE(session.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), number(from.x()),
                                 number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1")}));
    ASSERT_EQ(session.nextLine(), QStringLiteral("dragging"));
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        ASSERT_TRUE(session.xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y())}));
    }
    ASSERT_TRUE(session.xdotool({QStringLiteral("mousemove"), number(to.x() + 8), number(to.y() + 8),
                                 QStringLiteral("mouseup"), QStringLiteral("1")}));
    EXPECT_EQ(session.nextLine(), QStringLiteral("answered copy"));
    EXPECT_TRUE(QFileInfo::exists(original)) << "the source kept its file";
    // The import copied it into the library.
    EXPECT_TRUE(pollUntil([&] {
        QDirIterator it(library, {QStringLiteral("*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext();
    }));
}

// What a file manager does with a drag of one file: offers Copy, Move and
// Link, proposes Move, and deletes the original when the target answers Move,
// at the drop or while the file hovers.
class DragSource final : public QWidget {
public:
    explicit DragSource(QString file) : file_(std::move(file)) {
        setWindowTitle(QStringLiteral("Drag Source"));
        resize(160, 120);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        std::printf("dragging\n");
        std::fflush(stdout);
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file_)});
        drag->setMimeData(data);
        // What the target answers while the file hovers over it: an older
        // file manager acts on the last of these rather than on the drop's.
        bool hoverMove = false;
        connect(drag, &QDrag::actionChanged, this, [&hoverMove](Qt::DropAction action) {
            hoverMove = hoverMove || action == Qt::MoveAction;
        });
        const Qt::DropAction answer = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
        if (answer == Qt::MoveAction || hoverMove)
            QFile::remove(file_);
        const char* word = answer == Qt::CopyAction   ? "copy"
                           : answer == Qt::MoveAction ? "move"
                           : answer == Qt::LinkAction ? "link"
                                                      : "nothing";
        std::printf("answered %s%s\n", word, hoverMove ? " after move over it" : "");
        std::fflush(stdout);
    }

private:
    QString file_;
};

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--drop") == 0) {
        // The main window on its library, and a drag source beside it.
        KestovaApplication application(argc, argv);
        KestovaApp app(application, AppPaths::defaults());
        app.scenes().open(QStringLiteral("main"));
        AppModel& model = app.model();
        const QDeadlineTimer limit(60000);
        while (!model.isReady() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        DragSource source(QString::fromLocal8Bit(argv[2]));
        source.show();
        std::printf("ready\n");
        std::fflush(stdout);
        return application.exec();
    }
    if (argc >= 2 && std::strcmp(argv[1], "--open") == 0) {
        KestovaApplication application(argc, argv);
        KestovaApp app(application, AppPaths::defaults());
        int first = 2;
        // With "--compare-library" the library opens first and Compare gets
        // its first two families.
        const bool compareLibrary = argc > 2 && std::strcmp(argv[2], "--compare-library") == 0;
        if (compareLibrary)
            ++first;
        for (int i = first; i < argc; ++i) {
            const QString id = QString::fromLocal8Bit(argv[i]);
            if (compareLibrary && id == QStringLiteral("compare")) {
                AppModel& model = app.model();
                const QDeadlineTimer limit(60000);
                while (!(model.isReady() && model.visible().size() >= 2) && !limit.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
                FamilyList two(model.visible().begin(), model.visible().begin() + std::min<std::size_t>(2, model.visible().size()));
                model.compare(two);
            }
            app.scenes().open(id);
        }
        return application.exec();
    }
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
