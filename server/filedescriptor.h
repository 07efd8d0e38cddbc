// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef FILEDESCRIPTOR_H
#define FILEDESCRIPTOR_H

#include <QtGlobal>

// A file or folder held open by its system descriptor, which closes when this goes. Moved, never
// copied: one owner closes it once, and what was opened is what its owner reads or sends.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor);
    FileDescriptor(FileDescriptor &&other) noexcept;
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    ~FileDescriptor();

    bool isOpen() const { return descriptor >= 0; }
    int get() const { return descriptor; }
    // The size of the open file; -1 when the system cannot tell.
    qint64 size() const;
    void close();

private:
    Q_DISABLE_COPY(FileDescriptor)
    int descriptor = -1;
};

#endif
