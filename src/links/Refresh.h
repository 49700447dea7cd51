#pragma once

#include "links/LibrarySource.h"
#include "links/Transport.h"

#include <functional>
#include <optional>
#include <stop_token>

namespace LibrarySource {

using ProgressHandler = std::function<void(const Progress&)>;

// Brings one linked library's folder in line with its remote collection:
// lists it, checks the limits and every path before anything is written,
// fetches what is new or changed (four at a time, written one by one,
// atomically), deletes what is gone, records the licence facts and saves the
// manifest. Blocks; run it off the GUI thread. Progress is reported on the
// calling thread. A failed or stopped download stage saves the files written
// so far without an entity tag and deletes nothing.
Outcome refresh(const Manifest& manifest, const std::optional<QString>& token, const Limits& limits,
                Transport& transport, const ProgressHandler& progress = {}, std::stop_token stop = {});

// The file an entry path names inside the folder; nothing for a path that
// could lead anywhere else.
std::optional<QString> safeFileURL(const QString& folder, const QString& path);
// The first folder on the way from the link's folder (itself included) to
// the file a safe path names that is a symbolic link; nothing when there is
// none. Links are looked at, never followed.
std::optional<QString> symbolicLinkOnTheWay(const QString& folder, const QString& path);
Plan plan(const std::vector<Entry>& entries, const std::map<QString, QString>& onDisk);
// The licence a licence text names, from its first 4000 characters.
std::optional<QString> licenseName(const QString& text);
// Removes empty folders from start upwards, never the link's folder itself.
void pruneEmptyFolders(const QString& start, const QString& folder);

} // namespace LibrarySource
