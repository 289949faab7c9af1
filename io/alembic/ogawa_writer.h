#pragma once
// The Ogawa container that Alembic archives are stored in: a 16-byte header, then data
// blocks (a byte count and the bytes) and groups (a child count and child entries), all
// referred to by absolute file offset. Data blocks are appended as they are produced;
// groups are written once their children are final, the root group last, and only then is
// the file marked frozen, so a reader never mistakes an unfinished file for a complete one.
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vornu {

// The archive's file could not be created, written or finished. what() names the file
// ("Could not write file: <path>") for the caller, who chose it; in_folder() names what the
// caller's user can act on, the folder and the system's reason ("Could not write the archive
// in out/flag: No space left on device"), and never the file, whose name may be a
// temporary one the user has never seen.
class ArchiveFileError : public std::runtime_error {
public:
    // `action` is "open", "write" or "finish"; the reason is the current errno.
    ArchiveFileError(const char* action, const std::string& path);
    const std::string& in_folder() const { return folder_message; }

private:
    ArchiveFileError(const char* action, const std::string& path, int error);

    std::string folder_message;
};

class OgawaWriter {
public:
    // Child entries: a data entry has the top bit set; these two stand for empty children.
    static constexpr std::uint64_t empty_group = 0;
    static constexpr std::uint64_t empty_data = 0x8000000000000000ull;

    // Creates (truncates) the file and writes the unfrozen header; throws ArchiveFileError
    // "Could not open file: <path>" when it cannot. Writing and finishing throw it as well.
    explicit OgawaWriter(const std::string& path);

    OgawaWriter(const OgawaWriter&) = delete;
    OgawaWriter& operator=(const OgawaWriter&) = delete;

    // Appends a data block and returns its child entry; no bytes give empty_data.
    std::uint64_t add_data(const void* bytes, std::uint64_t size);
    // The same for a block made of two pieces, written back to back.
    std::uint64_t add_data(const void* head, std::uint64_t head_size, const void* body,
                           std::uint64_t body_size);
    // Appends a group with these child entries and returns its entry; no children give
    // empty_group.
    std::uint64_t add_group(const std::vector<std::uint64_t>& children);

    // Points the header at the root group, sets the frozen flag and closes the file.
    void freeze(std::uint64_t root_group);

    const std::string& get_path() const { return path; }

private:
    void write(const void* bytes, std::uint64_t size);
    void check_stream(const char* action);

    std::string path;
    std::ofstream stream;
    std::uint64_t end_offset = 0;  // file offset where the next block goes
};

}  // namespace Vornu
