#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Generic passwords in the user's keyring (the Secret Service), one item per
// service and account. Never falls back to a file in the clear: without a
// keyring, reads give nothing and saves fail. Call from a thread with an
// event loop (the main thread); each call waits for the keyring's answer.
namespace Keyring {

std::optional<QByteArray> read(const QString& service, const QString& account);
// Deletes any item first, then adds the new one; true only when the add
// succeeded.
bool save(const QString& service, const QString& account, const QByteArray& secret);
void remove(const QString& service, const QString& account);

// A secret that is text: stored as its UTF-8 bytes; an item that is not
// UTF-8 reads as none.
std::optional<QString> readText(const QString& service, const QString& account);
bool saveText(const QString& service, const QString& account, const QString& secret);

} // namespace Keyring
