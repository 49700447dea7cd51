/*
 * Runs real dbus-daemon and gnome-keyring-daemon processes for tests and points this process at
 * their private bus through DBUS_SESSION_BUS_ADDRESS. Both services go the same way: launchBus
 * starts the bus and reads its address, then spawn starts the keyring with an environment that
 * already carries that address, and a polling loop waits for the Secret Service name. The shared
 * service does this once per program and empties the keyring at each start(). The late one leaves
 * the steps to the test, so startBus() must come before startKeyring(). Failures come back as
 * text; an empty optional means success.
 */
#include "SecretService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <variant>
#include <vector>

// POSIX leaves it to the program to declare this; environmentWith walks it to copy the current
// environment.
extern char** environ;

namespace testsupport {
namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
// The Qt connection name shared by the code here that talks to the bus, which keeps it apart from
// Qt's default session bus connection.
const QString probeName = QStringLiteral("kestova-test-keyring");

// A file descriptor closed when it goes.
class Descriptor final {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Goes back to -1 after closing, so the destructor that runs later does not close the same
    // number again, which could by then belong to another file. Calling it twice, or on a
    // descriptor that failed to open, does nothing.
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

// Starts a program with the given environment; its standard streams are the
// given descriptors. It gets SIGKILL when the thread that started it ends,
// which for the test's main thread is the end of the program, so no daemon
// outlives a crashed or killed test. Gives the process id, or -1.
pid_t spawn(const QStringList& arguments, const std::vector<std::string>& environment, int in, int out, int err) {
    // All strings and pointer arrays are built before the fork, because allocating memory in the
    // child of a threaded process can deadlock.
    std::vector<std::string> argumentBytes;
    for (const QString& argument : arguments) {
        argumentBytes.push_back(QFile::encodeName(argument).toStdString());
    }
    // Pointers are taken only once argumentBytes is complete: a growing vector moves its strings,
    // and a short string keeps its text inside itself, so earlier pointers would dangle.
    std::vector<char*> argv;
    for (std::string& argument : argumentBytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environmentCopy = environment;
    std::vector<char*> envp;
    for (std::string& entry : environmentCopy) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // The parent leaves here with the child's id, or with -1 when fork failed. A program that
    // cannot be executed is not seen at this point: the child exits with 127, and the caller
    // notices later that no address arrives or that running() is false.
    if (pid != 0) {
        return pid;
    }
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal only covers a parent that ends after prctl. If the parent was already gone
    // by then, the child has a new parent and no signal would come, so it leaves by itself.
    if (::getppid() != parent) {
        ::_exit(127);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// With WNOHANG, waitpid gives 0 for a child that is still alive. For one that has ended it gives
// the id and reaps it, and later calls give -1, so both count as not running. It works only for
// children of this process.
bool running(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
}

// Starts a bus daemon (`how`: its --session or --config-file argument) that
// logs to `logPath`, and points this process at it; the daemon's process, or
// why it did not start.
std::variant<pid_t, QString> launchBus(const QString& how, const std::vector<std::string>& environment,
                                      const QString& logPath) {
    int address[2];
    // O_CLOEXEC keeps both pipe ends from leaking into started programs. The copy that spawn makes
    // with dup2 loses the flag, so the daemon still gets its end as standard output.
    if (::pipe2(address, O_CLOEXEC) != 0) {
        return QStringLiteral("no pipe for the bus address");
    }
    Descriptor addressRead(address[0]);
    Descriptor addressWrite(address[1]);
    Descriptor nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Descriptor busLog(::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const pid_t bus = spawn({QStringLiteral("dbus-daemon"), how, QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")},
                            environment, nothing.get(), addressWrite.get(), busLog.get());
    // The daemon must hold the only write end left. Otherwise the read below would not see the end
    // of the pipe when the daemon exits without printing an address.
    addressWrite.reset();
    if (bus < 0) {
        return QStringLiteral("dbus-daemon could not start");
    }
    QByteArray printed;
    // The address may arrive in several pieces, so they are collected until the newline. Each
    // piece may take up to 30 seconds; a closed pipe reads as 0 bytes and ends the wait with the
    // daemon's log as the reason.
    while (!printed.contains('\n')) {
        pollfd wait{addressRead.get(), POLLIN, 0};
        char chunk[256];
        const ssize_t count = ::poll(&wait, 1, 30000) == 1 ? ::read(addressRead.get(), chunk, sizeof chunk) : -1;
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            return QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(readFile(logPath));
        }
        printed.append(chunk, count);
    }
    // Changes this process's own environment, so an environment built after this call hands the
    // address on to the keyring daemon.
    qputenv("DBUS_SESSION_BUS_ADDRESS", printed.left(printed.indexOf('\n')).trimmed());
    return bus;
}

// Reads one property through the standard Properties interface and blocks until the reply. A
// failed call gives an invalid QVariant, which paths() turns into an empty list.
QVariant property(QDBusConnection& bus, const QString& path, const QString& interface, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << name;
    const QDBusReply<QDBusVariant> reply = bus.call(call);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

QList<QDBusObjectPath> paths(QDBusConnection& bus, const QString& path, const QString& interface, const QString& name) {
    return qdbus_cast<QList<QDBusObjectPath>>(property(bus, path, interface, name));
}

// This process's environment with the given variables set to their values.
std::vector<std::string> environmentWith(const std::vector<std::pair<const char*, QString>>& own) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // An entry is compared by the text before its first equals sign. With HOME=/a inherited
        // and HOME set to /b in `own`, the old entry is dropped here and HOME=/b is appended
        // below, so the name does not appear twice.
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [key, value] : own) {
            replaced = replaced || name == key;
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    for (const auto& [key, value] : own) {
        result.push_back(std::string(key) + "=" + QFile::encodeName(value).toStdString());
    }
    return result;
}

// The bus and the keyring daemon of the whole program, with their home.
// Never stopped from here: they end with the program (see spawn), after
// every connection of the process is gone with it.
class SharedService final {
public:
    static SharedService& instance() {
        static SharedService service;
        return service;
    }

    std::optional<QString> ready() {
        // The launch is tried once per program. A failure is kept and given again to each later
        // caller, so the following tests do not repeat waits of up to 30 seconds.
        if (!tried_) {
            tried_ = true;
            failure_ = launch();
        }
        if (failure_) {
            return failure_;
        }
        // A daemon may have died since the launch, for instance during an earlier test, so both
        // are checked on each call before the keyring is used.
        if (!running(bus_) || !running(keyring_)) {
            return QStringLiteral("the private bus or keyring daemon has ended");
        }
        return clear();
    }

private:
    QTemporaryDir home_{QDir::tempPath() + QStringLiteral("/kestova-keyring-XXXXXX")};
    bool tried_ = false;
    std::optional<QString> failure_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;

    QString log(const char* name) const { return home_.filePath(QString::fromUtf8(name)); }

    // The daemons' environment: this one, with a home of their own that
    // outlives each test's home.
    std::vector<std::string> environment() const {
        const QString home = home_.filePath(QStringLiteral("home"));
        const std::vector<std::pair<const char*, QString>> own = {
            {"HOME", home},
            {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
            {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
            {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")},
            {"XDG_RUNTIME_DIR", home_.filePath(QStringLiteral("run"))},
        };
        return environmentWith(own);
    }

    std::optional<QString> launch() {
        if (!home_.isValid()) {
            return QStringLiteral("no temporary folder for the keyring");
        }
        for (const char* folder : {"home/.local/share", "home/.config", "home/.cache", "run"}) {
            QDir().mkpath(home_.filePath(QString::fromUtf8(folder)));
        }
        // A runtime directory must belong to its user alone (mode 0700), while mkpath leaves the
        // mode to the umask.
        QFile::setPermissions(home_.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        std::variant<pid_t, QString> started = launchBus(QStringLiteral("--session"), environment(), log("bus.log"));
        if (const QString* failure = std::get_if<QString>(&started)) {
            return *failure;
        }
        bus_ = std::get<pid_t>(started);
        const QByteArray busAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");

        int password[2];
        if (::pipe2(password, O_CLOEXEC) != 0) {
            return QStringLiteral("no pipe for the keyring's password");
        }
        Descriptor passwordRead(password[0]);
        Descriptor passwordWrite(password[1]);
        Descriptor keyringLog(::open(QFile::encodeName(log("keyring.log")).constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        // environment() is called again instead of reusing the bus's copy, because
        // DBUS_SESSION_BUS_ADDRESS has been set in between.
        keyring_ = spawn({QStringLiteral("gnome-keyring-daemon"), QStringLiteral("--foreground"),
                          QStringLiteral("--unlock"), QStringLiteral("--components=secrets")},
                         environment(), passwordRead.get(), keyringLog.get(), keyringLog.get());
        passwordRead.reset();
        if (keyring_ < 0) {
            return QStringLiteral("gnome-keyring-daemon could not start");
        }
        const QByteArray secret("kestova-test-password");
        if (::write(passwordWrite.get(), secret.constData(), std::size_t(secret.size())) != secret.size()) {
            return QStringLiteral("the keyring took no password");
        }
        // Closing the last write end gives the daemon the end of its input, so it does not go on
        // waiting for more of the password.
        passwordWrite.reset();

        // Ready once the daemon owns the Secret Service name on the bus.
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(busAddress), probeName);
        const QDeadlineTimer limit(30000);
        // isConnected() is asked first because interface() gives null on a connection that is not
        // open. The loop looks every 20 ms and stops early when the daemon has ended.
        while (!bus.isConnected() || !bus.interface()->isServiceRegistered(secretsName)) {
            if (limit.hasExpired() || !running(keyring_)) {
                return QStringLiteral("the keyring daemon did not take the Secret Service name: ") +
                       QString::fromUtf8(readFile(log("keyring.log")));
            }
            QThread::msleep(20);
        }
        return std::nullopt;
    }

    // Deletes every item of every collection, so a test sees none of what an
    // earlier test stored.
    std::optional<QString> clear() {
        QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), probeName);
        const QString service = QStringLiteral("org.freedesktop.Secret.Service");
        const QString collection = QStringLiteral("org.freedesktop.Secret.Collection");
        // Asks the service afresh on each call, so the same lambda lists what to delete and then
        // checks that nothing is left.
        const auto items = [&] {
            QList<QDBusObjectPath> all;
            for (const QDBusObjectPath& path :
                 paths(bus, QStringLiteral("/org/freedesktop/secrets"), service, QStringLiteral("Collections"))) {
                all += paths(bus, path.path(), collection, QStringLiteral("Items"));
            }
            return all;
        };
        for (const QDBusObjectPath& item : items()) {
            const QDBusReply<QDBusObjectPath> prompt = bus.call(QDBusMessage::createMethodCall(
                secretsName, item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete")));
            // Delete answers with the path of a prompt, where "/" means that none is needed. Any
            // other path means the item stays until someone answers the prompt, which no one does
            // in a test.
            if (!prompt.isValid() || prompt.value().path() != QStringLiteral("/")) {
                return QStringLiteral("the keyring kept an item of an earlier test: ") + item.path();
            }
        }
        if (!items().isEmpty()) {
            return QStringLiteral("the keyring still holds items of an earlier test");
        }
        return std::nullopt;
    }
};

} // namespace

struct LateSecretService::State {
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/kestova-late-keyring-XXXXXX")};
    pid_t bus = -1;
    pid_t keyring = -1;
    // Numbers the data folder, runtime folder and log of each daemon. The bus starts at 0 and uses
    // data-0 and run-0; the first keyring uses data-1, run-1 and keyring-1.log.
    int keyrings = 0;

    QString log(const char* name) const { return home.filePath(QString::fromUtf8(name)); }

    // This process's environment with a home of the daemons' own; each
    // keyring daemon gets a fresh data folder, as after a new login.
    std::vector<std::string> environment() const {
        const QString root = home.filePath(QStringLiteral("home"));
        const std::vector<std::pair<const char*, QString>> own = {
            {"HOME", root},
            {"XDG_DATA_HOME", root + QStringLiteral("/data-%1").arg(keyrings)},
            {"XDG_CONFIG_HOME", root + QStringLiteral("/.config")},
            {"XDG_CACHE_HOME", root + QStringLiteral("/.cache")},
            {"XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run-%1").arg(keyrings))},
        };
        // Building the environment also creates its folders, so the count must already be raised
        // for the daemon that is about to start.
        for (const auto& [key, value] : own) {
            QDir().mkpath(value);
        }
        std::vector<std::string> result = environmentWith(own);
        QFile::setPermissions(home.filePath(QStringLiteral("run-%1").arg(keyrings)),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return result;
    }

    // Waits up to 30 seconds until the Secret Service name is on the bus (true) or gone from it
    // (false). Only the wait for its arrival gives up early when the daemon has ended, since the
    // wait for its departure follows that very end.
    bool named(bool present) {
        QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), probeName);
        const QDeadlineTimer limit(30000);
        while (!bus.isConnected() || bus.interface()->isServiceRegistered(secretsName) != present) {
            if (limit.hasExpired() || (present && !running(keyring))) {
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }
};

LateSecretService::LateSecretService() : state_(new State) {}

// The keyring is stopped first because that needs the state. Deleting the state then removes the
// temporary home, while the bus process is left running.
LateSecretService::~LateSecretService() {
    stopKeyring();
    delete state_;
}

std::optional<QString> LateSecretService::startBus() {
    State& s = *state_;
    if (!s.home.isValid()) {
        return QStringLiteral("no temporary folder for the keyring");
    }
    // A session bus without service folders: nothing is started on demand.
    const QString config = s.home.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("no bus configuration");
    }
    // The listen entry names only a folder, so the daemon picks the socket itself and launchBus
    // has to read the real address back.
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Closing writes out the buffered text before the daemon reads the file.
    file.close();
    std::variant<pid_t, QString> started =
        launchBus(QStringLiteral("--config-file=") + config, s.environment(), s.log("bus.log"));
    if (const QString* failure = std::get_if<QString>(&started)) {
        return *failure;
    }
    s.bus = std::get<pid_t>(started);
    return std::nullopt;
}

// Needs the address set by startBus(), and an earlier keyring must be stopped first, because the
// state remembers one process id.
std::optional<QString> LateSecretService::startKeyring(bool unlocked) {
    State& s = *state_;
    ++s.keyrings;
    int password[2];
    if (::pipe2(password, O_CLOEXEC) != 0) {
        return QStringLiteral("no pipe for the keyring's password");
    }
    Descriptor passwordRead(password[0]);
    Descriptor passwordWrite(password[1]);
    Descriptor nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const QString logName = QStringLiteral("keyring-%1.log").arg(s.keyrings);
    Descriptor keyringLog(::open(QFile::encodeName(s.log(logName.toUtf8().constData())).constData(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    QStringList arguments{QStringLiteral("gnome-keyring-daemon"), QStringLiteral("--foreground"),
                          QStringLiteral("--components=secrets")};
    if (unlocked) {
        arguments << QStringLiteral("--unlock");
    }
    // A locked daemon reads from /dev/null and gets no --unlock, so the password pipe stays unused
    // in that case.
    s.keyring = spawn(arguments, s.environment(), unlocked ? passwordRead.get() : nothing.get(), keyringLog.get(),
                      keyringLog.get());
    passwordRead.reset();
    if (s.keyring < 0) {
        return QStringLiteral("gnome-keyring-daemon could not start");
    }
    if (unlocked) {
        const QByteArray secret("kestova-test-password");
        if (::write(passwordWrite.get(), secret.constData(), std::size_t(secret.size())) != secret.size()) {
            return QStringLiteral("the keyring took no password");
        }
    }
    passwordWrite.reset();
    if (!s.named(true)) {
        return QStringLiteral("the keyring daemon did not take the Secret Service name: ") +
               QString::fromUtf8(readFile(s.log(logName.toUtf8().constData())));
    }
    return std::nullopt;
}

std::optional<QString> LateSecretService::stopKeyring() {
    State& s = *state_;
    if (s.keyring < 0) {
        return std::nullopt;
    }
    ::kill(s.keyring, SIGTERM);
    // Waits for the exit without a time limit, which also reaps the child so that no zombie stays
    // behind.
    int status = 0;
    ::waitpid(s.keyring, &status, 0);
    // Marks that no daemon is left, so another stop, such as the destructor's, returns at once.
    s.keyring = -1;
    if (!s.named(false)) {
        return QStringLiteral("the Secret Service name stayed on the bus");
    }
    return std::nullopt;
}

// Keeps nothing in the object itself: each PrivateSecretService reaches the same bus and keyring,
// and each call empties that keyring again.
std::optional<QString> PrivateSecretService::start() {
    return SharedService::instance().ready();
}

} // namespace testsupport
