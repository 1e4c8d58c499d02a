// Folders of the host's file system, for the outputs that are a folder of files (the web site):
// making and removing them, and putting a whole folder in place of another in one step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"

namespace platform {

// Makes the folder `path` (its parent must exist). OK when it is there already as a folder;
// IOError naming what is there when it is something else.
Status MakeFolder(const std::string& path);

// The names of the entries of folder `path` (files, folders, links, anything), but "." and "..".
Status ListFolder(const std::string& path, std::vector<std::string>* names);

// Removes the empty folder `path`; IOError when it is not empty or cannot be removed.
Status RemoveEmptyFolder(const std::string& path);

// Removes the folder `path` with everything below it (symbolic links are removed, never
// followed). Nothing when it does not exist.
Status RemoveFolderTree(const std::string& path);

// RemoveFolderTree over `threads` threads: the files below `path` are removed in the order of
// their inodes, in shares, then the folders. For trees of many files, whose blocks a file
// system may take long to free one by one.
Status RemoveFolderTreeOverThreads(const std::string& path, unsigned threads);

// Swaps the folders `a` and `b` (both must exist) in one step, so that a reader sees either the
// one or the other under each name and never neither. NotSupported where the file system cannot
// swap (the caller then renames one after the other).
Status ExchangeFolders(const std::string& a, const std::string& b);

// Renames the folder (or file) `from` to `to`, which must not exist.
Status RenameFolder(const std::string& from, const std::string& to);

// Writes `bytes` as the new file `path` (replacing a regular file there; a symbolic link there
// is refused, never followed) without syncing it: for the many files of an output that is made
// again from the plan files whenever it is lost.
Status WriteNewFile(const std::string& path, std::string_view bytes);

// Writes `bytes` as the new file `path` as WriteNewFile does, unless the regular file `like`
// holds exactly these bytes: then `path` is made a second name of it (a hard link), which
// writes nothing now and frees no blocks when `like` is removed later. `like` empty, missing or
// different: WriteNewFile.
Status WriteNewFileLike(const std::string& like, const std::string& path, std::string_view bytes);

// Makes the entries of folder `path` (names created, renamed and removed in it) durable.
Status SyncFolder(const std::string& path);

}  // namespace platform
