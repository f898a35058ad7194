// SPDX-License-Identifier: MIT
#include "files.h"

#include "failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace picture {

// Reads whole files and replaces them through a temporary file. A ReplacedFile opens its output
// when constructed, takes any number of write() calls, and puts the result in place only at
// commit(); destroying it before then deletes the temporary file. The descriptor and the temporary
// name are the state these steps share: each is reset once it is no longer the destructor's to
// clean up.
std::string contents_of(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure("cannot read " + path + ": " + std::strerror(errno));
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close() may change errno, so the read's error is kept first.
            const int error = errno;
            close(fd);
            throw Failure("cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

namespace {

// Where a symbolic link leads, however many there are on the way; the path
// itself when it names no link, or a link that leads nowhere yet.
std::string followed(const std::string& path)
{
    std::string at = path;
    // The limit ends a loop of links; after 40 hops the path reached so far is returned.
    for (int hops = 0; hops < 40; ++hops) {
        std::array<char, 4096> target{};
        const ssize_t n = readlink(at.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return at;
        std::string next(target.data(), static_cast<std::size_t>(n));
        const auto slash = at.rfind('/');
        // A relative target counts from the link's own folder: a/b pointing to c gives a/c.
        if (next[0] != '/' && slash != std::string::npos)
            next.insert(0, at, 0, slash + 1);
        at = next;
    }
    return at;
}

mode_t creation_mode()
{
    // umask() can be read only by setting it, so the old mask is put back at once. A mask of 022
    // gives mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

ReplacedFile::ReplacedFile(std::string path) : path_(std::move(path)), target_(followed(path_))
{
    struct stat about = {};
    if (stat(target_.c_str(), &about) == 0 && !S_ISREG(about.st_mode)) {
        fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        // The temporary file goes in the target's own folder, because rename() cannot move a file
        // across file systems.
        const auto slash = target_.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        fresh_ = folder + "." + name + ".XXXXXX";
        fd_ = mkostemp(fresh_.data(), O_CLOEXEC);
    }
    if (fd_ < 0)
        throw Failure("cannot write " + path_ + ": " + std::strerror(errno));
}

ReplacedFile::~ReplacedFile()
{
    if (fd_ >= 0)
        close(fd_);
    if (!fresh_.empty())
        unlink(fresh_.c_str());
}

void ReplacedFile::write_error(int error) const
{
    throw Failure("write error on " + path_ + ": " + std::strerror(error));
}

void ReplacedFile::write(const std::string& text)
{
    // write() may take only part of the text, so the loop carries on from the first byte not yet
    // written.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            write_error(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
}

void ReplacedFile::commit()
{
    // mkostemp() makes the file with mode 0600, so the usual mode is set here, while the
    // descriptor is still open.
    if (!fresh_.empty() && fchmod(fd_, creation_mode()) != 0)
        write_error(errno);
    const int fd = fd_;
    // Cleared before close(), so that the destructor does not close the same number again if an
    // error is thrown.
    fd_ = -1;
    if (close(fd) != 0)
        write_error(errno);
    if (!fresh_.empty() && rename(fresh_.c_str(), target_.c_str()) != 0)
        write_error(errno);
    // With the name cleared, the destructor has nothing to unlink. If rename() failed, the name is
    // still set and the temporary file is removed.
    fresh_.clear();
}

}  // namespace picture
