#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""zip64_check.py URL HUGE_NAME HUGE_SIZE SMALL_NAME SMALL_TEXT: downloads the zip at URL and reads
it back with Python's zipfile: the huge member (zeros, from a sparse file) whole with its CRC, and
the small one stored after it, beyond 4 GiB into the archive, by its ZIP64 offset.

The archive is kept as runs: a run of zeros is kept as its length, so gigabytes of zeros cost no
memory and no disk."""
import bisect
import io
import sys
import urllib.request
import zipfile

CHUNK = 1 << 20


class RunFile(io.RawIOBase):
    def __init__(self):
        self.starts, self.runs, self.size, self.at = [], [], 0, 0

    def append(self, data):
        zero = data.count(0) == len(data)
        if zero and self.runs and isinstance(self.runs[-1], int):
            self.runs[-1] += len(data)
        else:
            self.starts.append(self.size)
            self.runs.append(len(data) if zero else bytes(data))
        self.size += len(data)

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        self.at = {0: offset, 1: self.at + offset, 2: self.size + offset}[whence]
        return self.at

    def tell(self):
        return self.at

    def readinto(self, buffer):
        if self.at >= self.size:
            return 0
        i = bisect.bisect_right(self.starts, self.at) - 1
        run, start = self.runs[i], self.starts[i]
        length = run if isinstance(run, int) else len(run)
        n = min(len(buffer), start + length - self.at)
        offset = self.at - start
        buffer[:n] = bytes(n) if isinstance(run, int) else run[offset:offset + n]
        self.at += n
        return n


def main(url, huge, huge_size, small, small_text):
    archive = RunFile()
    with urllib.request.urlopen(url, timeout=60) as answer:
        while True:
            data = answer.read(CHUNK)
            if not data:
                break
            archive.append(data)
    archive.seek(0)
    with zipfile.ZipFile(io.BufferedReader(archive, CHUNK)) as z:
        info = {i.filename: i for i in z.infolist()}
        assert info[huge].file_size == int(huge_size), info[huge]
        assert info[small].header_offset > 1 << 32, info[small].header_offset
        assert z.read(small) == small_text.encode(), z.read(small)
        with z.open(huge) as member:  # zipfile checks the CRC at the member's end
            total = 0
            while True:
                block = member.read(8 * CHUNK)
                if not block:
                    break
                total += len(block)
        assert total == int(huge_size), total
    print(f"zip64: {archive.size} bytes, {len(info)} members read back: ok")


if __name__ == "__main__":
    main(*sys.argv[1:])
