// What putting a new file in place of an old one at once takes from the system: a name of
// its own beside the old one, its bytes stored, and the move over the old one, which differ
// between POSIX and Windows.
#ifndef STREAM_FILE_REPLACE_H
#define STREAM_FILE_REPLACE_H

#include <cstdio>
#include <string>

namespace stream {

// The file that path names once its symbolic links are followed, so that a new file takes
// that file's place and the links stay; path itself where it is no link, or a chain of them
// too long to be followed.
std::string through_links(const std::string& path);

// A name for a new file beside path, in the same folder, that no other running process of
// this program picks.
std::string name_beside(const std::string& path);

// Whether a new file may be moved into path's place: path names a regular file, or nothing.
// A device or a pipe is written where it is, as it holds nothing to keep.
bool replaceable(const std::string& path);

// Writes what file buffers through to the disk, so that a move after it never puts a file
// with missing bytes in place; false, with errno set, if it cannot.
bool store(std::FILE* file);

// Moves the file at from into to's place, over the file there if any, in one step; false,
// with the system's reason in reason, if it cannot.
bool move_over(const std::string& from, const std::string& to, std::string& reason);

}  // namespace stream

#endif
