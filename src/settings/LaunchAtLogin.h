#pragma once

#include <QString>

// Opening the program when the user logs in, through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<application id>.desktop). The program keeps
// nothing of its own about it: the entry is the only truth and is read anew
// on every question.
namespace LaunchAtLogin {

// needsApproval is never reported here: desktops start autostart entries
// without asking. It stays so that callers handle every state alike.
enum class State { off, on, needsApproval };

// The autostart entry's path.
QString entryPath();

// on while the entry exists as a desktop entry that is neither hidden nor
// disabled; off otherwise.
State state();
// On or awaiting approval.
bool isOn();

// Writes the entry (atomically) or removes it. Nothing happens when the
// state is already where it should be. Throws a Failure when the entry
// cannot be written or removed; the state read afterwards shows what stayed.
void set(bool on);

// The program the entry starts: this executable.
QString executable();

// The entry's text for an executable: the path quoted and escaped as the
// desktop entry format asks, so no character of it can add an argument or a
// field code.
QByteArray entryText(const QString& executable);
QString quoteExecArgument(const QString& argument);

// What callers show when set throws.
QString failureText(const QString& description);

} // namespace LaunchAtLogin
