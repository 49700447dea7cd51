#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

// The user's settings, kept in a JSON file so that Booleans, numbers, lists
// and maps read back with the type they were written with (an INI file would
// give every value back as text). Safe to use from any thread.
class UserDefaults final {
public:
    // Settings kept in the given file.
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The settings file of the given application id in the user's
    // configuration folder ($XDG_CONFIG_HOME).
    static QString standardFilePath(const QString& appId);

    QString filePath() const;

    bool contains(const QString& key) const;
    // An invalid QVariant when the key is absent.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to disk and rereads changes made by others;
    // false when the file could not be written (it then keeps what it held).
    bool sync();

    // Typed reads: a value is given only when it is stored with that type, so
    // "true" stored as text is not a Boolean.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    // Only an array whose every element is a string.
    std::optional<QStringList> stringListValue(const QString& key) const;
    // The same reading of a value already in hand (an element of a stored
    // map or list).
    static std::optional<QStringList> stringList(const QVariant& value);

    // The registered JSON settings format.
    static QSettings::Format jsonFormat();

    // Where a settings file that could not be read was moved, if one was. A
    // file with one typo would otherwise be replaced by the next write with
    // only the keys written since, losing every other setting.
    std::optional<QString> setAsideCopy() const;

private:
    // Moves the file aside when it holds something other than a JSON object.
    // Called with the lock held, before QSettings reads or writes it.
    void setAsideIfUnreadable();

    mutable std::mutex mutex_;
    QString path_;
    std::optional<QString> setAside_;
    std::unique_ptr<QSettings> settings_;
};
