#pragma once

#include "store/CollectionFile.h"

#include <QString>
#include <QStringList>

#include <optional>

class AppModel;

// The plain-text item that carries families from the results list to a
// collection in the sidebar: a marker line, then one family name per line.
// Because it is ordinary text, other programs that take text get the marker
// and the names as they are.
namespace FamilyDrag {

// "kestova-families" and one line feed; compared exactly, case included.
extern const QString header;

// The marker followed by the names joined by line feeds; names are written
// unchanged, repeats kept, no line feed after the last.
QString text(const QStringList& names);

// The names a text carries, or nothing when it does not begin with the
// marker. Empty lines are dropped. Characters are compared as the user sees
// them, so a carriage return and line feed is one character that is not a
// line feed: a marker line ending in one does not match, and after the
// marker a CR LF between two names leaves them as one name.
std::optional<QStringList> names(const QString& text);

// A drop of text items on a collection: the names of every family-drag item,
// in item order, are added to the collection. Other items are skipped; a drop
// that names no family is refused (false) and changes nothing.
bool drop(AppModel& model, const QStringList& items, const CollectionFile::Collection& collection);

} // namespace FamilyDrag
