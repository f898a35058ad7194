// SPDX-License-Identifier: MIT
// A file that split-picture writes, replaced whole or not at all: what is
// written goes to a new file beside it, which takes its name only once all is
// written, so a batch that fails leaves the file as it was and nothing new
// beside it.  The new file is made at once, so that a folder that is missing
// or not writable is told before any run.  A path that is not a regular file
// (a device such as /dev/full, a pipe) is written in place; a symbolic link
// is followed, and the file it names replaced.  A file made or replaced has
// the mode that the umask gives any new file, whatever the old one's was.
#pragma once

#include <string>

namespace picture {

// All of a file, or a Failure "cannot read PATH: <reason>".
std::string contents_of(const std::string& path);

class ReplacedFile {
  public:
    // A Failure "cannot write PATH: <reason>" when it cannot be made.
    explicit ReplacedFile(std::string path);
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;
    // Not committed: removes the new file, and the path is as it was.
    ~ReplacedFile();

    // A Failure "write error on PATH: <reason>" when the text cannot all be
    // written, or the new file cannot take the path's name.
    void write(const std::string& text);
    void commit();

  private:
    std::string path_;    // as typed, for messages
    std::string target_;  // the file to replace, a link followed
    std::string fresh_;   // the new file beside it; empty when written in place
    int fd_ = -1;
    [[noreturn]] void write_error(int error) const;
};

}  // namespace picture
