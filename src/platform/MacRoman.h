#pragma once

#include <QByteArray>
#include <QString>

// The Macintosh Roman encoding of old name-table records.
namespace MacRoman {

// Every byte decodes.
QString decode(QByteArrayView bytes);

// Characters Mac Roman cannot hold become "?".
QByteArray encodeLossy(const QString& text);

} // namespace MacRoman
