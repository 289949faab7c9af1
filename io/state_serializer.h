#pragma once
// State snapshots: the running state of a simulation (particles, the main list's
// multipliers, frame and time, the world's settings, every collider's pose and shape) in
// one little-endian binary file guarded by a CRC-32 over all its bytes (the CRC field itself
// read as zero). The scene's structure is not stored: a snapshot is loaded into a solver and
// world that already hold the same scene. Loading reads and checks the whole file first and
// applies it only when all of it is sound, so a load that fails changes nothing; it reports
// problems through its result and one Logger line. Every read is bounds-checked (a short or
// hostile file ends the load with false), and every value is checked as the scene's own
// setters check it (scene/value_ranges.h), a field out of range refused by name:
// "thickness: -1e+308 is out of range (accepted: 0 to 10)". Particle positions lie within
// the coordinate range, inverse masses are finite and not negative, multipliers finite, the
// frame and the time not negative; bytes after the last multiplier are refused.
//
// Layout, version 2 (offsets in bytes):
//   0  "VORNU\0"   6  version   7  reserved   8  frame (int32)   12  time (double)
//   20 particle count (uint32)  24 CRC-32 (uint32)   28 reserved
//   32 gravity, wind (3 doubles each), air density, thickness
//   96 collider count (uint32), then per collider: position, rotation (x, y, z, w),
//      previous position, previous rotation, name length (uint32) and bytes, kind (uint8:
//      0 sphere, 1 plane, 2 capsule, 3 mesh), friction, shape data by kind
//   then 56 bytes per particle (position, old position, inverse mass), a constraint count
//   (uint32) and one multiplier (double) per constraint of the main list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/state_info.h"

namespace Vornu {

class Solver;
class World;

class StateSerializer {
public:
    StateSerializer() = delete;

    // std::runtime_error "Invalid directory." when the file cannot be created.
    static bool save(const std::string& path, const Solver& solver, const World& world);
    // std::runtime_error "File not found." when the file cannot be opened.
    static bool load(const std::string& path, Solver& solver, World& world);
    // std::runtime_error "File not found." or "File too small" (under 32 bytes).
    static StateInfo get_state_info(const std::string& path);

    // zlib's CRC-32 (reflected 0xEDB88320, initial and final complement).
    static std::uint32_t crc32(const unsigned char* data, std::size_t length);
};

}  // namespace Vornu
