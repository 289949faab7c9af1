#pragma once
// Whole files read and written with every failure reported. A read fails on a path that opens
// but cannot be read (a directory), which istream::read reports through badbit instead of
// throwing; a stream buffers what it is given, so a full disk may show only when the last
// bytes are flushed at close.
#include <fstream>
#include <stdexcept>
#include <string>

#include "scene/message_text.h"

namespace Vornu {

// The contents of the file at `path` as a byte container (std::string, std::vector<unsigned
// char>), read in 64 KiB chunks so that no size has to be known first; std::runtime_error
// `error` when the file cannot be opened or read.
template <typename Bytes>
Bytes read_whole_file(const std::string& path, const std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw std::runtime_error(error);
    Bytes data;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        data.insert(data.end(), chunk, chunk + in.gcount());
    }
    if (in.bad()) throw std::runtime_error(error);
    return data;
}

// Closes `out`; std::runtime_error "Could not write file: " + path (cut in the middle when
// long) when a write or the close failed.
inline void close_checked(std::ofstream& out, const std::string& path) {
    out.close();
    if (out.fail()) throw std::runtime_error("Could not write file: " + elide_middle(path));
}

}  // namespace Vornu
