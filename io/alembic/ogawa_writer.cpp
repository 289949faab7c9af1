// Header: "Ogawa", the frozen flag (0x00 while writing, 0xFF once complete), the format
// version 0x00 0x01, then the little-endian offset of the root group. Every count and entry
// is a little-endian uint64; the writer stores host words directly, so the host must be
// little-endian.
#include "io/alembic/ogawa_writer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "scene/message_text.h"

namespace Vornu {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "Ogawa files are little-endian; this writer stores host words directly");

namespace {
constexpr std::uint64_t data_flag = 0x8000000000000000ull;
constexpr unsigned char header[16] = {'O', 'g', 'a', 'w', 'a', 0x00, 0x00, 0x01,
                                      0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::streamoff frozen_flag_offset = 5;
constexpr std::streamoff root_offset_offset = 8;
std::string archive_verb(const std::string& action) { return action == "open" ? "create" : action; }

std::string folder_of(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

std::string reason_of(int error) { return error == 0 ? "" : std::string(": ") + std::strerror(error); }

}  // namespace

// errno first: building the messages may change it.
ArchiveFileError::ArchiveFileError(const char* action, const std::string& path)
    : ArchiveFileError(action, path, errno) {}

ArchiveFileError::ArchiveFileError(const char* action, const std::string& path, int error)
    : std::runtime_error(std::string("Could not ") + action + " file: " + elide_middle(path)),
      folder_message("Could not " + archive_verb(action) + " the archive in " + elide_middle(folder_of(path)) +
                     reason_of(error)) {}

OgawaWriter::OgawaWriter(const std::string& path)
    : path(path), stream(path, std::ios::binary | std::ios::out | std::ios::trunc) {
    if (!stream) throw ArchiveFileError("open", path);
    write(header, sizeof(header));
}

void OgawaWriter::write(const void* bytes, std::uint64_t size) {
    stream.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    check_stream("write");
    end_offset += size;
}

void OgawaWriter::check_stream(const char* action) {
    if (!stream) throw ArchiveFileError(action, path);
}

std::uint64_t OgawaWriter::add_data(const void* bytes, std::uint64_t size) {
    return add_data(bytes, size, nullptr, 0);
}

std::uint64_t OgawaWriter::add_data(const void* head, std::uint64_t head_size, const void* body,
                                    std::uint64_t body_size) {
    const std::uint64_t size = head_size + body_size;
    if (size == 0) return empty_data;
    const std::uint64_t offset = end_offset;
    write(&size, sizeof(size));
    if (head_size > 0) write(head, head_size);
    if (body_size > 0) write(body, body_size);
    return offset | data_flag;
}

std::uint64_t OgawaWriter::add_group(const std::vector<std::uint64_t>& children) {
    if (children.empty()) return empty_group;
    const std::uint64_t offset = end_offset;
    const std::uint64_t count = children.size();
    write(&count, sizeof(count));
    write(children.data(), count * sizeof(std::uint64_t));
    return offset;
}

void OgawaWriter::freeze(std::uint64_t root_group) {
    const unsigned char frozen = 0xFF;
    stream.seekp(root_offset_offset);
    stream.write(reinterpret_cast<const char*>(&root_group), sizeof(root_group));
    // The flag goes last: only a file whose every byte is on disk claims to be complete.
    stream.flush();
    stream.seekp(frozen_flag_offset);
    stream.write(reinterpret_cast<const char*>(&frozen), 1);
    stream.close();
    check_stream("finish");
}

}  // namespace Vornu
