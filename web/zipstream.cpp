// SPDX-License-Identifier: GPL-3.0-or-later
#include "zipstream.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Makes a zip archive from front to back in slices, never going back in the output. next() steps
// through the members: a header, then for a file its data, read in chunks and stored or deflated,
// and a descriptor with the checksum and sizes known only by then. All output goes through put(),
// whose running position gives the offsets for the central directory. The directory and the end
// records come last, made from the list of members really written.
constexpr quint32 LocalHeaderSignature = 0x04034b50;
constexpr quint32 DescriptorSignature = 0x08074b50;
constexpr quint32 CentralSignature = 0x02014b50;
constexpr quint32 Zip64EndSignature = 0x06064b50;
constexpr quint32 Zip64LocatorSignature = 0x07064b50;
constexpr quint32 EndSignature = 0x06054b50;
constexpr quint16 Zip64ExtraId = 0x0001;
constexpr quint16 DataDescriptorFlag = 0x0008;
constexpr quint16 Utf8Flag = 0x0800;
constexpr quint16 Stored = 0;
constexpr quint16 Deflated = 8;
constexpr quint16 NeedsBasic = 20;
constexpr quint16 NeedsZip64 = 45;
constexpr quint16 MadeOnUnix = (3 << 8) | NeedsZip64;
constexpr quint32 Full32 = 0xffffffff;
constexpr quint16 Full16 = 0xffff;
// A file this large may pass 4 GiB once deflated (stored blocks add a few bytes per 64 KiB):
// its member gets ZIP64 sizes from its start.
constexpr qint64 LargeFrom = qint64(Full32) - (qint64(64) << 20);
constexpr int ReadChunk = 256 * 1024;

// Appends numbers low byte first whatever the host's byte order: 0x04034b50 goes out as 50 4b 03
// 04. The archive position does not move until put() adds the finished bytes.
class Bytes
{
public:
    explicit Bytes(QByteArray *out) : out(out) {}
    Bytes &u16(quint16 v)
    {
        const uchar b[2] = {uchar(v), uchar(v >> 8)};
        out->append(reinterpret_cast<const char *>(b), 2);
        return *this;
    }
    Bytes &u32(quint32 v) { return u16(quint16(v)).u16(quint16(v >> 16)); }
    Bytes &u64(quint64 v) { return u32(quint32(v)).u32(quint32(v >> 32)); }
    Bytes &raw(const QByteArray &bytes)
    {
        out->append(bytes);
        return *this;
    }

private:
    QByteArray *out;
};

// The MS-DOS time and date fields of `seconds` in local time; 1980 is the first year they hold.
void dosTime(qint64 seconds, quint16 *time, quint16 *date)
{
    // Hours, minutes and two-second steps share 16 bits: 13:45:31 gives 26624 + 1440 + 15 = 28079.
    // The date packs years since 1980, month and day: 2024-05-01 gives 22528 + 160 + 1 = 22689.
    // Seven bits hold the year, hence the cap at 2107.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    const QDate d = when.date();
    const QTime t = when.time();
    if (d.year() < 1980) {
        *time = 0;
        *date = (1 << 5) | 1;
        return;
    }
    *time = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    *date = quint16(((std::min(d.year(), 2107) - 1980) << 9) | (d.month() << 5) | d.day());
}

const char *const compressedSuffixes[] = {
    ".jpg", ".jpeg", ".png", ".gif", ".webp", ".avif", ".heic", ".mp3", ".m4a", ".aac", ".ogg", ".oga", ".opus",
    ".flac", ".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".ogv", ".3gp", ".wmv", ".flv", ".zip", ".gz", ".tgz",
    ".bz2", ".xz", ".zst", ".7z", ".rar", ".jar", ".apk", ".docx", ".xlsx", ".pptx", ".odt", ".ods", ".odp", ".epub",
    ".pdf"};

}

ZipStream::ZipStream(QVector<Member> members)
    : members(std::move(members))
{
    // The parameter has been moved from, so the size comes from the field.
    written.reserve(this->members.size());
}

ZipStream::~ZipStream()
{
    // Frees zlib's inner state, which the smart pointer does not know of.
    if (deflater)
        deflateEnd(deflater.get());
}

bool ZipStream::isCompressed(const QByteArray &name)
{
    const QByteArray lower = name.right(6).toLower();
    return std::any_of(std::begin(compressedSuffixes), std::end(compressedSuffixes),
                       [&](const char *suffix) { return lower.endsWith(suffix); });
}

void ZipStream::put(QByteArray *out, const QByteArray &bytes)
{
    out->append(bytes);
    position += quint64(bytes.size());
}

// Adds to `out` until about `budget` bytes are made, and returns whether it added anything. The
// call that writes the end records still returns true, the one after it false. The budget must be
// above zero, or false would not mean the end. Headers and the directory are written whole, so a
// slice may be larger.
bool ZipStream::next(QByteArray *out, qint64 budget)
{
    const int start = out->size();
    while (out->size() - start < budget && step != Step::Done) {
        switch (step) {
        case Step::Header:
            if (current == members.size())
                step = Step::Directory;
            else
                startMember(out);
            break;
        case Step::Data:
            continueMember(out, budget - (out->size() - start));
            break;
        case Step::Directory:
            writeDirectory(out);
            step = Step::End;
            break;
        case Step::End:
            writeEnd(out);
            step = Step::Done;
            break;
        case Step::Done:
            break;
        }
    }
    return out->size() > start;
}

void ZipStream::startMember(QByteArray *out)
{
    const Member &m = members.at(current);
    const bool folder = m.local.isEmpty();
    // A file that cannot be opened any more (gone since the listing) is left out.
    if (!folder) {
        file.setFileName(m.local);
        if (!file.open(QIODevice::ReadOnly)) {
            ++current;
            return;
        }
    }
    member = {};
    // Taken before put() moves the position, as the directory must point at the header's first
    // byte.
    member.offset = position;
    member.member = current;
    member.method = folder || isCompressed(m.name) ? Stored : Deflated;
    member.large = !folder && m.size >= LargeFrom;
    dosTime(m.modified, &member.time, &member.date);
    // The listed size bounds what is read, so a file that grows meanwhile cannot outgrow the size
    // fields chosen above.
    left = folder ? 0 : m.size;

    QByteArray header;
    Bytes b(&header);
    // A file's checksum and sizes are not known yet, so they are zero and the flag announces a
    // descriptor after the data. A folder's zeros are final.
    b.u32(LocalHeaderSignature)
        .u16(member.large ? NeedsZip64 : NeedsBasic)
        .u16(Utf8Flag | (folder ? 0 : DataDescriptorFlag))
        .u16(member.method)
        .u16(member.time)
        .u16(member.date)
        .u32(0);
    // All ones sends the reader to the ZIP64 extra field: 20 bytes, two for the id, two for the
    // length 16 and two 8-byte sizes.
    if (member.large)
        b.u32(Full32).u32(Full32);
    else
        b.u32(0).u32(0);
    b.u16(quint16(m.name.size())).u16(member.large ? 20 : 0).raw(m.name);
    if (member.large)
        b.u16(Zip64ExtraId).u16(16).u64(0).u64(0);
    put(out, header);
    if (folder) {
        written.append(member);
        ++current;
        return;
    }
    if (member.method == Deflated) {
        if (!deflater) {
            // Value-initialised, so zlib finds null allocators and uses its own. One stream serves
            // all deflated members, reset between them.
            deflater = std::make_unique<z_stream>();
            // Raw deflate, as zip holds it; the fastest level, as the archive is made while the
            // connection waits and on the thread that serves every other one.
            deflateInit2(deflater.get(), Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        } else {
            deflateReset(deflater.get());
        }
    }
    step = Step::Data;
}

void ZipStream::continueMember(QByteArray *out, qint64 budget)
{
    // The floor of 4096 avoids tiny reads at a slice's end: with 100 bytes of budget and a
    // megabyte of file left, 4096 are read. An empty file wants none and is finished at once.
    const qint64 want = std::min<qint64>({left, ReadChunk, std::max<qint64>(budget, 4096)});
    QByteArray chunk(int(want), Qt::Uninitialized);
    const qint64 got = want > 0 ? file.read(chunk.data(), want) : 0;
    if (got <= 0) {
        // The end, or a file that shrank or failed: the member holds what was read, truly described.
        finishMember(out);
        return;
    }
    left -= got;
    member.size += quint64(got);
    member.crc = quint32(crc32_z(member.crc, reinterpret_cast<const Bytef *>(chunk.constData()), size_t(got)));
    if (member.method == Stored) {
        chunk.truncate(int(got));
        member.compressed += quint64(got);
        put(out, chunk);
    } else {
        deflateInto(out, chunk.constData(), int(got), Z_NO_FLUSH);
    }
    if (left == 0)
        finishMember(out);
}

// Feeds one piece of input to the deflater and puts out what it yields, which may be nothing with
// Z_NO_FLUSH, as zlib holds data back. The loop repeats while the room was filled, as more may
// wait, and with Z_FINISH until the stream's end.
void ZipStream::deflateInto(QByteArray *out, const char *data, int size, int flush)
{
    z_stream &z = *deflater;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);
    QByteArray produced;
    int status;
    do {
        const int at = produced.size();
        const int room = int(deflateBound(&z, z.avail_in)) + 64;
        produced.resize(at + room);
        z.next_out = reinterpret_cast<Bytef *>(produced.data() + at);
        z.avail_out = uInt(room);
        status = deflate(&z, flush);
        produced.resize(at + room - int(z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    member.compressed += quint64(produced.size());
    put(out, produced);
}

void ZipStream::finishMember(QByteArray *out)
{
    // What zlib still holds must come out before the descriptor, which states the whole compressed
    // size.
    if (member.method == Deflated)
        deflateInto(out, nullptr, 0, Z_FINISH);
    file.close();
    QByteArray descriptor;
    Bytes b(&descriptor);
    b.u32(DescriptorSignature).u32(member.crc);
    // The width must match the choice in startMember(): 8-byte sizes go with a ZIP64 field in the
    // local header, 4-byte ones without.
    if (member.large)
        b.u64(member.compressed).u64(member.size);
    else
        b.u32(quint32(member.compressed)).u32(quint32(member.size));
    put(out, descriptor);
    written.append(member);
    ++current;
    step = Step::Header;
}

void ZipStream::writeDirectory(QByteArray *out)
{
    directoryStart = position;
    for (const Written &w : written) {
        const Member &m = members.at(w.member);
        const bool folder = m.local.isEmpty();
        // Full32 itself is the marker, so a size of exactly 0xffffffff must move to the extra
        // field too.
        const bool bigSize = w.size >= Full32;
        const bool bigCompressed = w.compressed >= Full32;
        const bool bigOffset = w.offset >= Full32;
        QByteArray extra;
        Bytes e(&extra);
        // Only values whose own field is marked go here, in this fixed order, as readers tell them
        // apart by position.
        if (bigSize)
            e.u64(w.size);
        if (bigCompressed)
            e.u64(w.compressed);
        if (bigOffset)
            e.u64(w.offset);
        QByteArray entry;
        Bytes b(&entry);
        // The attributes hold the Unix type and mode in their upper half: a 0644 file gives
        // 0x81a40000, a 0755 folder 0x41ed0010 with the DOS folder bit. The extra length counts 4
        // bytes of id and length, so a big offset alone makes 12.
        b.u32(CentralSignature)
            .u16(MadeOnUnix)
            .u16(extra.isEmpty() && !w.large ? NeedsBasic : NeedsZip64)
            .u16(Utf8Flag | (folder ? 0 : DataDescriptorFlag))
            .u16(w.method)
            .u16(w.time)
            .u16(w.date)
            .u32(w.crc)
            .u32(bigCompressed ? Full32 : quint32(w.compressed))
            .u32(bigSize ? Full32 : quint32(w.size))
            .u16(quint16(m.name.size()))
            .u16(extra.isEmpty() ? 0 : quint16(extra.size() + 4))
            .u16(0)  // comment
            .u16(0)  // disk
            .u16(0)  // internal attributes
            .u32((quint32((folder ? 0040000 : 0100000) | (m.mode & 07777)) << 16) | (folder ? 0x10 : 0))
            .u32(bigOffset ? Full32 : quint32(w.offset))
            .raw(m.name);
        if (!extra.isEmpty())
            b.u16(Zip64ExtraId).u16(quint16(extra.size())).raw(extra);
        put(out, entry);
    }
    directorySize = position - directoryStart;
}

void ZipStream::writeEnd(QByteArray *out)
{
    const quint64 count = quint64(written.size());
    // 65535 is the marker in the 16-bit count, so 65534 members are the most without ZIP64.
    const bool zip64 = count >= Full16 || directoryStart >= Full32 || directorySize >= Full32;
    QByteArray end;
    Bytes b(&end);
    if (zip64) {
        // Nothing of the end is put yet, so this is where the record will start, as the locator
        // must say.
        const quint64 recordAt = position;
        // The 44 counts what follows it in this record: 2 + 2 + 4 + 4 and four 8-byte values.
        b.u32(Zip64EndSignature)
            .u64(44)
            .u16(MadeOnUnix)
            .u16(NeedsZip64)
            .u32(0)
            .u32(0)
            .u64(count)
            .u64(count)
            .u64(directorySize)
            .u64(directoryStart);
        b.u32(Zip64LocatorSignature).u32(0).u64(recordAt).u32(1);
    }
    b.u32(EndSignature)
        .u16(0)
        .u16(0)
        .u16(zip64 ? Full16 : quint16(count))
        .u16(zip64 ? Full16 : quint16(count))
        .u32(zip64 ? Full32 : quint32(directorySize))
        .u32(zip64 ? Full32 : quint32(directoryStart))
        .u16(0);
    put(out, end);
}
