// SPDX-License-Identifier: GPL-3.0-or-later
#include "filedescriptor.h"

#include <sys/stat.h>
#include <unistd.h>

// Ownership hangs on one marker, -1 for no descriptor: moves and close() leave it behind, so a
// later close() or the destructor does nothing.
FileDescriptor::FileDescriptor(int descriptor)
    : descriptor(descriptor)
{
}

FileDescriptor::FileDescriptor(FileDescriptor &&other) noexcept
    : descriptor(other.descriptor)
{
    other.descriptor = -1;
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    // Moving onto itself would otherwise close the descriptor and end up holding -1.
    if (this != &other) {
        close();
        descriptor = other.descriptor;
        other.descriptor = -1;
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    close();
}

qint64 FileDescriptor::size() const
{
    struct stat status {};
    // With nothing open, fstat fails on -1, so the size is -1 too.
    return ::fstat(descriptor, &status) == 0 ? qint64(status.st_size) : -1;
}

void FileDescriptor::close()
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}
