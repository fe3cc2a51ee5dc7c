/*
 * Serializes a list of entries into zip bytes held in memory, and writes them to disk behind an
 * optional hole. The Add methods only store entries; nothing is compressed or laid out until Build
 * runs, so changes made to an entry after adding still count. Build makes one pass, appending
 * local records to the output while collecting central headers in a second string, then joins the
 * two and adds the end record. Bytes, DataOffset and WriteFile all go through Build, so they agree
 * on the layout.
 */
#include "support/ZipWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace QuorvaneRarodezirMobile {
namespace Testing {

namespace ZipWriterBytes {

// Low byte first: 0x1234 becomes 34 12.
void Put16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

// The entry's data bytes as written.
std::string DataOf(const ZipWriterEntry& entry) {
    // An override wins over the method, so data that does not match the declared method can be
    // written.
    if (entry.compressed) {
        return *entry.compressed;
    }
    return entry.method == 8 ? ZipWriter::DeflateRaw(entry.content) : entry.content;
}

}  // namespace ZipWriterBytes

ZipWriterEntry& ZipWriter::Add(ZipWriterEntry entry) {
    // Adding at the end of a deque leaves references to existing elements valid, which the
    // references returned earlier rely on; a vector could move them.
    entries_.push_back(std::move(entry));
    return entries_.back();
}

ZipWriterEntry& ZipWriter::AddStored(const std::string& name, const std::string& content) {
    ZipWriterEntry entry;
    entry.name = name;
    entry.content = content;
    entry.method = 0;
    return Add(std::move(entry));
}

ZipWriterEntry& ZipWriter::AddDeflated(const std::string& name, const std::string& content) {
    ZipWriterEntry entry;
    entry.name = name;
    entry.content = content;
    entry.method = 8;
    return Add(std::move(entry));
}

ZipWriterEntry& ZipWriter::AddDirectory(const std::string& name) {
    ZipWriterEntry& entry = AddStored(name, "");
    // The high 16 bits hold the UNIX mode, the low byte the MS-DOS attributes: octal 040755 is
    // 0x41ED, so the value is 0x41ED0010.
    entry.externalAttributes = (040755u << 16) | 0x10;  // a UNIX directory, and the MS-DOS directory bit
    return entry;
}

std::string ZipWriter::Bytes() const { return Build(nullptr); }

uint64_t ZipWriter::DataOffset(size_t index) const {
    std::vector<uint64_t> offsets(entries_.size());
    // Runs the whole build, compression included, just to learn the positions. Fields changed
    // later, such as a longer local name, can move them.
    Build(offsets.data());
    // Throws std::out_of_range when there is no such entry.
    return offsets.at(index);
}

std::string ZipWriter::Build(uint64_t* dataOffsets) const {
    using ZipWriterBytes::Put16;
    using ZipWriterBytes::Put32;
    std::string out;
    std::string central;
    size_t index = 0;
    for (const ZipWriterEntry& entry : entries_) {
        const std::string data = ZipWriterBytes::DataOf(entry);
        // Taken from the content even when the compressed bytes are overridden, so the two can be
        // made to disagree.
        const uint32_t realCrc = Crc32(entry.content);
        const uint32_t realCompressed = static_cast<uint32_t>(data.size());
        const uint32_t realUncompressed = static_cast<uint32_t>(entry.content.size());
        const bool streamed = entry.descriptor != ZipDescriptor::NONE;
        const uint16_t flags = entry.flags.value_or(streamed ? 0x0008 : 0);
        const uint32_t crc = entry.crc32.value_or(realCrc);
        const uint32_t compressedSize = entry.compressedSize.value_or(realCompressed);
        const uint32_t uncompressedSize = entry.uncompressedSize.value_or(realUncompressed);
        // Taken before this entry's header is appended, so it points at the header's first byte.
        // With no hole, the first entry gets 0.
        const uint32_t localOffset = static_cast<uint32_t>(leading_hole_ + out.size());
        const std::string localName = entry.localName.value_or(entry.name);

        Put32(out, 0x04034b50);
        Put16(out, entry.localVersionNeeded.value_or(entry.versionNeeded));
        Put16(out, entry.localFlags.value_or(flags));
        Put16(out, entry.localMethod.value_or(entry.method));
        Put16(out, entry.localModTime.value_or(entry.modTime));
        Put16(out, entry.localModDate.value_or(entry.modDate));
        // A local override comes first, then 0 for a streamed entry, then the central value.
        // Overriding only the central CRC therefore changes the local one too, unless the entry is
        // streamed.
        Put32(out, entry.localCrc32.value_or(streamed ? 0 : crc));
        Put32(out, entry.localCompressedSize.value_or(streamed ? 0 : compressedSize));
        Put32(out, entry.localUncompressedSize.value_or(streamed ? 0 : uncompressedSize));
        Put16(out, static_cast<uint16_t>(localName.size()));
        Put16(out, static_cast<uint16_t>(entry.localExtra.size()));
        out += localName;
        out += entry.localExtra;
        if (dataOffsets != nullptr) {
            // The header, name and extra field are already in the output, so its end is where the
            // data starts: 30 + 5 = 35 for a first entry named "a.txt" with no extra field or
            // hole.
            dataOffsets[index] = leading_hole_ + out.size();
        }
        out += data;
        if (entry.descriptor == ZipDescriptor::WITH_SIGNATURE) {
            Put32(out, 0x08074b50);
        }
        if (streamed) {
            // Falls back to the real values, not to the central overrides, so a wrong central CRC
            // leaves the descriptor correct.
            Put32(out, entry.descriptorCrc32.value_or(realCrc));
            Put32(out, entry.descriptorCompressedSize.value_or(realCompressed));
            Put32(out, entry.descriptorUncompressedSize.value_or(realUncompressed));
        }

        Put32(central, 0x02014b50);
        central.push_back(static_cast<char>(entry.versionMadeBySpec));
        central.push_back(static_cast<char>(entry.versionMadeByHost));
        Put16(central, entry.versionNeeded);
        Put16(central, flags);
        Put16(central, entry.method);
        Put16(central, entry.modTime);
        Put16(central, entry.modDate);
        Put32(central, crc);
        Put32(central, compressedSize);
        Put32(central, uncompressedSize);
        // An override changes only the length field; the whole name is still written below, so a
        // reader that believes the field finds the next parts shifted.
        Put16(central, entry.nameLength.value_or(static_cast<uint16_t>(entry.name.size())));
        Put16(central, static_cast<uint16_t>(entry.centralExtra.size()));
        Put16(central, static_cast<uint16_t>(entry.comment.size()));
        Put16(central, entry.diskNumberStart);
        Put16(central, entry.internalAttributes);
        Put32(central, entry.externalAttributes);
        Put32(central, entry.localHeaderOffset.value_or(localOffset));
        central += entry.name;
        central += entry.centralExtra;
        central += entry.comment;
        ++index;
    }

    // Must be computed before the central directory is appended, while the output still ends where
    // the directory begins.
    const uint32_t centralOffset = static_cast<uint32_t>(leading_hole_ + out.size());
    const uint16_t count = static_cast<uint16_t>(entries_.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, end_.diskNumber);
    Put16(out, end_.centralDirectoryDisk);
    Put16(out, end_.entriesOnDisk.value_or(count));
    Put16(out, end_.totalEntries.value_or(count));
    Put32(out, end_.centralDirectorySize.value_or(static_cast<uint32_t>(central.size())));
    Put32(out, end_.centralDirectoryOffset.value_or(centralOffset));
    Put16(out, end_.commentLength.value_or(static_cast<uint16_t>(end_.comment.size())));
    out += end_.comment;
    return out;
}

void ZipWriter::WriteFile(const std::string& path) const {
    const std::string bytes = Bytes();
    // O_TRUNC drops old contents, so the skipped hole cannot show bytes of an earlier file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    }
    size_t written = 0;
    while (written < bytes.size()) {
        // Writing at an explicit position past the hole leaves that range unwritten; it reads back
        // as zeros. A short write just advances the count, and the loop continues from there.
        const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written,
                                   static_cast<off_t>(leading_hole_ + written));
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        }
        written += static_cast<size_t>(n);
    }
    // An archive of nothing but a hole still has its full size.
    if (::ftruncate(fd, static_cast<off_t>(leading_hole_ + bytes.size())) != 0 || ::close(fd) != 0) {
        throw std::runtime_error("cannot finish " + path + ": " + std::strerror(errno));
    }
}

std::string ZipWriter::DeflateRaw(const std::string& data, int level) {
    z_stream stream{};
    // Negative window bits select raw deflate with a 32 KB window and no zlib header or trailer.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound gives the worst-case size for these settings, so a single deflate call with
    // Z_FINISH has room to complete.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // total_out is read before the stream is released, and the release comes before the check so
    // that a failure does not leak zlib's state.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}

uint32_t ZipWriter::Crc32(const std::string& data) {
    // The inner call returns zlib's initial CRC value; empty data gives 0.
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

uint16_t ZipWriter::DosTime(int hour, int minute, int second) {
    // Hours take the top 5 bits, minutes 6, and seconds 5 in steps of two. 9:05:30 gives 0x4800 |
    // 0xA0 | 15 = 0x48AF, and 9:05:31 gives the same word.
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

uint16_t ZipWriter::DosDate(int year, int month, int day) {
    // Years count from 1980 above 4 bits of month and 5 of day: 2019-3-7 gives 39 << 9 | 3 << 5 |
    // 7 = 0x4E67.
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
