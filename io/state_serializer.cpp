/*
 * Writes and reads binary snapshots of a solver and a world: frame, time, world fields, collider
 * poses and shapes, particles and constraint multipliers, all little-endian through ByteWriter and
 * ByteReader. save builds the whole snapshot in memory, stores a CRC-32 of it into the header and
 * writes it out. load checks the size, magic, checksum and version, then reads every section into
 * a StagedState, checking each value against its range. Only when all of it, and the end of the
 * file, pass does apply copy it into the solver and world. A snapshot holds values, not structure:
 * it restores only into a solver with the same particle and constraint counts and a world with
 * enough colliders of matching kinds.
 */
#include "io/state_serializer.h"

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <zlib.h>

#include "core/solver.h"
#include "io/checked_stream.h"
#include "io/collider_kinds.h"
#include "io/logger.h"
#include "scene/capsule_collider.h"
#include "scene/message_text.h"
#include "scene/plane_collider.h"
#include "scene/sphere_collider.h"
#include "scene/value_ranges.h"
#include "scene/world.h"

namespace Vornu {

namespace {

constexpr unsigned char kMagic[6] = {'V', 'O', 'R', 'N', 'U', 0};
constexpr std::uint8_t kVersion = 2;
// Header layout: magic 6 bytes, version 1, reserved 1, frame 4, time 8 and particle count 4,
// ending at byte 24; then CRC 4 and reserved 4, for 32 in all.
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kCrcOffset = 24;
// Reserves 1 MiB up front; larger snapshots just grow the vector.
constexpr std::size_t kInitialReserve = 1 << 20;

using Bytes = std::vector<unsigned char>;

// Little-endian encoding, independent of the host's byte order.
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) : out(out) {}

    void u8(std::uint8_t v) { out.push_back(v); }
    // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f64(double v) {
        // The double's bits are copied with memcpy and written as an integer, so every value, NaN
        // and -0 included, round-trips exactly.
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    void vec3(const Vector3& v) {
        f64(v.x());
        f64(v.y());
        f64(v.z());
    }
    void quat(const Quaternion& q) {
        f64(q.x());
        f64(q.y());
        f64(q.z());
        f64(q.w());
    }
    void raw(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        out.insert(out.end(), bytes, bytes + size);
    }

private:
    Bytes& out;
};

// Every read checks the remaining length first and reports a short file as false.
class ByteReader {
public:
    ByteReader(const Bytes& data, std::size_t offset) : data(data), offset(offset) {}

    bool u8(std::uint8_t& v) {
        if (!has(1)) return false;
        v = data[offset++];
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (!has(4)) return false;
        v = 0;
        // Reassembles the bytes in the writer's order, lowest byte first.
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(data[offset++]) << (8 * i);
        return true;
    }
    bool i32(std::int32_t& v) {
        std::uint32_t bits;
        if (!u32(bits)) return false;
        v = static_cast<std::int32_t>(bits);
        return true;
    }
    bool f64(double& v) {
        if (!has(8)) return false;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(data[offset++]) << (8 * i);
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    bool vec3(Vector3& v) { return f64(v.x()) && f64(v.y()) && f64(v.z()); }
    bool quat(Quaternion& q) { return f64(q.x()) && f64(q.y()) && f64(q.z()) && f64(q.w()); }
    bool text(std::string& s, std::uint32_t length) {
        if (!has(length)) return false;
        // The length comes from the file, and has() has already bounded it by the bytes left, so a
        // huge length fails instead of reading past the end.
        s.assign(reinterpret_cast<const char*>(data.data() + offset), length);
        offset += length;
        return true;
    }

    std::size_t remaining() const { return data.size() - offset; }

private:
    // Written as n <= remaining() rather than offset + n <= size, so no sum can overflow.
    bool has(std::size_t n) const { return n <= remaining(); }

    const Bytes& data;
    std::size_t offset;
};

// A file that opens but cannot be read (a directory) counts as not found.
Bytes read_file(const std::string& path) { return read_whole_file<Bytes>(path, "File not found."); }

// The header fields after the magic; the caller has checked the 32 header bytes exist.
StateInfo read_header(const Bytes& data) {
    // Starts after the magic. The reserved byte is read and dropped; the CRC and the second
    // reserved word are not read here.
    ByteReader in(data, sizeof kMagic);
    StateInfo info;
    std::uint8_t reserved;
    // Return values are ignored because the 32-byte check made by each caller covers every read
    // here, which ends at byte 24.
    in.u8(info.version);
    in.u8(reserved);
    in.i32(info.frame);
    in.f64(info.timestamp);
    in.u32(info.particle_count);
    return info;
}

bool fail(const std::string& message) {
    Logger::error(message);
    return false;
}

std::uint32_t checksum_with_zero_field(Bytes& data) {
    unsigned char stored[4];
    // The CRC was computed while its own field was zero. So the stored value is set aside, the
    // field zeroed for the sum, then the bytes put back, leaving data unchanged on return.
    std::memcpy(stored, data.data() + kCrcOffset, 4);
    std::memset(data.data() + kCrcOffset, 0, 4);
    const std::uint32_t crc = StateSerializer::crc32(data.data(), data.size());
    std::memcpy(data.data() + kCrcOffset, stored, 4);
    return crc;
}

void write_collider(ByteWriter& out, const Collider& collider) {
    out.vec3(collider.get_position());
    out.quat(collider.get_rotation());
    out.vec3(collider.get_previous_position());
    out.quat(collider.get_previous_rotation());
    const std::string& name = collider.get_name();
    out.u32(static_cast<std::uint32_t>(name.size()));
    out.raw(name.data(), name.size());
    const ColliderKind kind = collider.kind();
    // After the name come the kind's snapshot code and the friction, then the kind's shape
    // figures. read_collider and read_shape must take them in exactly this order.
    out.u8(collider_kind_info(kind).snapshot_code);
    out.f64(collider.get_friction());
    switch (kind) {
    // Example: a sphere named "ball" takes 112 bytes of poses, 4 + 4 for the name, 1 for the code,
    // 8 for friction, and 32 for centre and radius: 161 bytes.
    case ColliderKind::SPHERE: {
        const auto& sphere = static_cast<const SphereCollider&>(collider);
        out.vec3(sphere.get_center());
        out.f64(sphere.get_radius());
        return;
    }
    case ColliderKind::PLANE: {
        const auto& plane = static_cast<const PlaneCollider&>(collider);
        out.vec3(plane.get_origin());
        out.vec3(plane.get_normal());
        return;
    }
    case ColliderKind::CAPSULE: {
        const auto& capsule = static_cast<const CapsuleCollider&>(collider);
        out.vec3(capsule.get_start());
        out.vec3(capsule.get_end());
        out.f64(capsule.get_radius());
        return;
    }
    // A mesh records only the pose; its shape stays as built in the world it is loaded into.
    case ColliderKind::MESH:
        return;
    }
}

Bytes build_snapshot(const Solver& solver, const World& world) {
    Bytes data;
    data.reserve(kInitialReserve);
    ByteWriter out(data);
    const auto& particles = solver.get_particles();

    out.raw(kMagic, sizeof kMagic);
    out.u8(kVersion);
    out.u8(0);
    out.i32(solver.get_frame());
    out.f64(solver.get_time());
    out.u32(static_cast<std::uint32_t>(particles.size()));
    // These two zero words are the CRC slot at byte 24, filled in by save, and a reserved word
    // that brings the header to 32 bytes.
    out.u32(0);  // CRC, filled in once the buffer is complete
    out.u32(0);

    out.vec3(world.get_gravity());
    out.vec3(world.get_wind());
    out.f64(world.get_air_density());
    out.f64(world.get_thickness());

    // Colliders are recorded in world order, and load matches them back to slots by position.
    out.u32(static_cast<std::uint32_t>(world.get_colliders().size()));
    for (const auto& collider : world.get_colliders()) write_collider(out, *collider);

    // Each particle takes 56 bytes: position, previous position and inverse mass.
    for (const Particle& p : particles) {
        out.vec3(p.get_position());
        out.vec3(p.get_old_position());
        out.f64(p.get_inverse_mass());
    }

    // Multipliers are stored by constraint index; load checks only their count against the
    // solver's.
    out.u32(static_cast<std::uint32_t>(solver.get_constraint_count()));
    for (std::size_t k = 0; k < solver.get_constraint_count(); ++k) out.f64(solver.get_lambda(k));
    return data;
}

// Everything a load would change, read and checked in full before any of it is applied: a
// load that fails changes nothing.
struct StagedCollider {
    Vector3 position, previous_position;
    Quaternion rotation, previous_rotation;
    std::string name;
    ColliderKind kind;
    double friction;
    Vector3 a, b;  // sphere: centre; plane: origin, normal; capsule: start, end
    double radius;
};

struct StagedParticle {
    Vector3 position, old_position;
    double inverse_mass;
};

struct StagedState {
    StateInfo info;
    Vector3 gravity, wind;
    double air_density, thickness;
    std::vector<StagedCollider> colliders;
    std::vector<StagedParticle> particles;
    std::vector<double> multipliers;
};

// Whether a field's check found nothing; otherwise its one line naming the field is logged.
bool accepted(const std::string& problem) { return problem.empty() || fail(problem); }

std::string field(const char* list, std::size_t index, const char* name) {
    return std::string(list) + "[" + std::to_string(index) + "]." + name;
}

// The frame counter and the time only grow from 0 as the solver steps.
bool check_clock(const StateInfo& info) {
    // frame is signed on disk, so a negative value is caught here before any of the body is read.
    if (info.frame < 0) {
        return fail("frame: " + std::to_string(info.frame) + " is out of range (accepted: 0 or more)");
    }
    return accepted(value_problem("time", info.timestamp, ValueRange{0.0, value_ranges::kInfinity}));
}

bool read_world(ByteReader& in, StagedState& state) {
    // A short file returns false without a log line. Only a failing range check logs, and && stops
    // at the first one, so a single line names it.
    if (!in.vec3(state.gravity) || !in.vec3(state.wind) || !in.f64(state.air_density) || !in.f64(state.thickness)) {
        return false;
    }
    return accepted(point_problem("gravity", state.gravity, value_ranges::kGravity)) &&
           accepted(point_problem("wind", state.wind, value_ranges::kWind)) &&
           accepted(value_problem("air_density", state.air_density, value_ranges::kAirDensity)) &&
           accepted(value_problem("thickness", state.thickness, value_ranges::kThickness));
}

// The world's collider in that place must be of the recorded kind.
bool slot_fits(const Collider& slot, const ColliderKindInfo& recorded) {
    // This compares the slot's live kind, so a snapshot loads only into a world whose colliders
    // come in the same kind order.
    if (slot.kind() == recorded.kind) return true;
    return fail("Missing collider slot for " + std::string(recorded.type) + ".");
}

// Shape data follows the kind; it is read before the slot's kind is checked.
bool read_shape(ByteReader& in, std::uint8_t code, const Collider& slot, StagedCollider& out) {
    const ColliderKindInfo* recorded = collider_kind_of_code(code);
    // An unknown code stops the read before any shape bytes, since their length depends on the
    // kind.
    if (!recorded) return fail("Unknown collider type in save file: " + std::to_string(code));
    out.kind = recorded->kind;
    switch (recorded->kind) {
    case ColliderKind::SPHERE:
        return in.vec3(out.a) && in.f64(out.radius) && slot_fits(slot, *recorded);
    case ColliderKind::PLANE:
        return in.vec3(out.a) && in.vec3(out.b) && slot_fits(slot, *recorded);
    case ColliderKind::CAPSULE:
        return in.vec3(out.a) && in.vec3(out.b) && in.f64(out.radius) && slot_fits(slot, *recorded);
    case ColliderKind::MESH:
        return slot_fits(slot, *recorded);
    }
    return false;
}

// The names come from scenes and from Python, and go back to Python as text: well-formed
// UTF-8 as Python's strict decoder reads it (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool valid_utf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t k = 0; k < n;) {
        const unsigned char lead = bytes[k];
        if (lead < 0x80) {
            ++k;
            continue;
        }
        // Lead bytes C0, C1 and F5 to FF, and a continuation byte in lead position, fall through
        // to the else and are refused.
        std::size_t length = 0;
        unsigned char second_lo = 0x80, second_hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // Tightening the second byte's range does the work here: E0 needs A0 or more (no
            // overlong three-byte forms), and ED at most 9F (no surrogates D800 to DFFF).
            if (lead == 0xE0) second_lo = 0xA0;
            if (lead == 0xED) second_hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 needs 90 or more (no overlong four-byte forms), and F4 at most 8F (nothing past
            // U+10FFFF).
            if (lead == 0xF0) second_lo = 0x90;
            if (lead == 0xF4) second_hi = 0x8F;
        } else {
            return false;
        }
        // The length check comes first, so a sequence cut off at the end is refused before any
        // byte past n is read.
        if (n - k < length || bytes[k + 1] < second_lo || bytes[k + 1] > second_hi) return false;
        // Bytes after the second only need the 10xxxxxx continuation pattern.
        for (std::size_t c = 2; c < length; ++c) {
            if ((bytes[k + c] & 0xC0) != 0x80) return false;
        }
        k += length;
    }
    return true;
}

// Each figure as the shape's constructor would take it (scene/value_ranges.h).
std::string collider_problem(const StagedCollider& c, std::size_t j) {
    using namespace value_ranges;
    const auto name = [j](const char* key) { return field("colliders", j, key); };
    // Each check runs only while no earlier one has failed, so the message names the first bad
    // field in this order.
    std::string problem = point_problem(name("position"), c.position, kCoordinate);
    if (problem.empty()) problem = rotation_problem(name("rotation"), c.rotation.coeffs());
    if (problem.empty()) problem = point_problem(name("previous_position"), c.previous_position, kCoordinate);
    if (problem.empty()) problem = rotation_problem(name("previous_rotation"), c.previous_rotation.coeffs());
    if (problem.empty() && !valid_utf8(c.name)) problem = name("name") + ": not valid UTF-8 text";
    if (problem.empty()) problem = value_problem(name("friction"), c.friction, kFriction);
    if (!problem.empty()) return problem;
    switch (c.kind) {
    case ColliderKind::SPHERE:
        problem = point_problem(name("center"), c.a, kCoordinate);
        return problem.empty() ? value_problem(name("radius"), c.radius, kRadius) : problem;
    case ColliderKind::PLANE:
        problem = point_problem(name("origin"), c.a, kCoordinate);
        return problem.empty() ? direction_problem(name("normal"), c.b) : problem;
    case ColliderKind::CAPSULE:
        problem = point_problem(name("start"), c.a, kCoordinate);
        if (problem.empty()) problem = point_problem(name("end"), c.b, kCoordinate);
        if (problem.empty()) problem = segment_problem(name("end"), c.a, c.b);
        return problem.empty() ? value_problem(name("radius"), c.radius, kRadius) : problem;
    case ColliderKind::MESH:
        return problem;
    }
    return problem;
}

// Fields are read in write_collider's order. The name length comes from the file, and text()
// bounds it by the bytes left.
bool read_collider(ByteReader& in, const Collider& slot, std::size_t j, StagedCollider& out) {
    std::uint32_t name_length;
    std::uint8_t code;
    if (!in.vec3(out.position) || !in.quat(out.rotation) || !in.vec3(out.previous_position) ||
        !in.quat(out.previous_rotation) || !in.u32(name_length) || !in.text(out.name, name_length) ||
        !in.u8(code) || !in.f64(out.friction)) {
        return false;
    }
    return read_shape(in, code, slot, out) && accepted(collider_problem(out, j));
}

bool read_colliders(ByteReader& in, const World& world, StagedState& state) {
    std::uint32_t count;
    if (!in.u32(count)) return false;
    const auto& colliders = world.get_colliders();
    // Fewer recorded colliders than slots is accepted; apply leaves the slots past count as they
    // are.
    if (colliders.size() < count) {
        return fail("Not enough collider slots: '" + std::to_string(count) + "' rather than '" +
                    std::to_string(colliders.size()) + "'");
    }
    state.colliders.resize(count);
    for (std::uint32_t j = 0; j < count; ++j) {
        if (!read_collider(in, *colliders[j], j, state.colliders[j])) return false;
    }
    return true;
}

// A movable particle's inverse mass, 1/kg. A built cloth's lie far inside (at most 1 under the
// compliance model, about 1e5 for a fine physical grid); beyond them a frame's arithmetic
// leaves the doubles' range: gravity over a subnormal inverse mass overflows, and an
// acceleration of 1e300 squares to infinity.
constexpr ValueRange kMovableInverseMass{1e-30, 1e30};

// Positions within the coordinate range; an inverse mass of 0 (held in place) or movable.
std::string particle_problem(const StagedParticle& p, std::size_t i) {
    std::string problem = point_problem(field("particles", i, "position"), p.position, value_ranges::kCoordinate);
    if (problem.empty()) {
        problem = point_problem(field("particles", i, "old_position"), p.old_position, value_ranges::kCoordinate);
    }
    // Exactly 0 is a held particle. Anything else must lie in kMovableInverseMass, so negatives,
    // 1e-31 and 1e31 are all refused.
    if (problem.empty() && !(p.inverse_mass == 0.0 || kMovableInverseMass.contains(p.inverse_mass))) {
        problem = field("particles", i, "inverse_mass") + ": " + format_number(p.inverse_mass) +
                  " is out of range (accepted: 0, or " + accepted_text(kMovableInverseMass) + ")";
    }
    return problem;
}

bool read_particles(ByteReader& in, const Solver& solver, StagedState& state) {
    const std::uint32_t count = state.info.particle_count;
    // The header's count is checked against the solver before any particle is read, so a snapshot
    // restores only into a solver with the same number of particles.
    if (solver.get_particles().size() != count) {
        return fail("Particles size mismatch: '" + std::to_string(count) + "' rather than '" +
                    std::to_string(solver.get_particles().size()) + "'");
    }
    state.particles.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        StagedParticle& p = state.particles[i];
        if (!in.vec3(p.position) || !in.vec3(p.old_position) || !in.f64(p.inverse_mass)) return false;
        if (!accepted(particle_problem(p, i))) return false;
    }
    return true;
}

bool read_multipliers(ByteReader& in, const Solver& solver, StagedState& state) {
    std::uint32_t count;
    if (!in.u32(count)) return false;
    if (solver.get_constraint_count() != count) {
        return fail("Constraints size mismatch: '" + std::to_string(count) + "' rather than '" +
                    std::to_string(solver.get_constraint_count()) + "'");
    }
    state.multipliers.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (!in.f64(state.multipliers[k])) return false;
        const std::string name = "multipliers[" + std::to_string(k) + "]";
        // Each multiplier need only be finite; a refusal names it as multipliers[k].
        if (!accepted(value_problem(name, state.multipliers[k], value_ranges::kFinite))) return false;
    }
    return true;
}

// The checksum covers the snapshot as written; nothing may follow it.
bool at_end(const ByteReader& in) {
    if (in.remaining() == 0) return true;
    return fail("Trailing bytes after the last multiplier: '" + std::to_string(in.remaining()) + "'");
}

void apply_collider(const StagedCollider& c, Collider& slot) {
    slot.set_pose(c.position, c.rotation, c.previous_position, c.previous_rotation);
    slot.set_name(c.name);
    slot.set_friction(c.friction);
    switch (c.kind) {
    case ColliderKind::SPHERE: {
        auto& sphere = static_cast<SphereCollider&>(slot);
        sphere.set_center(c.a);
        sphere.set_radius(c.radius);
        return;
    }
    case ColliderKind::PLANE: {
        auto& plane = static_cast<PlaneCollider&>(slot);
        plane.set_origin(c.a);
        plane.set_normal(c.b);  // stored divided by its length
        return;
    }
    case ColliderKind::CAPSULE: {
        auto& capsule = static_cast<CapsuleCollider&>(slot);
        capsule.set_start(c.a);
        capsule.set_end(c.b);
        capsule.set_radius(c.radius);
        return;
    }
    case ColliderKind::MESH:
        // The world-space vertices and the hierarchy follow the restored pose.
        slot.move(c.position, c.rotation);
        return;
    }
}

// Every value has passed its check, so nothing here can refuse.
void apply(const StagedState& state, Solver& solver, World& world) {
    solver.set_frame(state.info.frame);
    solver.set_time(state.info.timestamp);
    world.set_gravity(state.gravity);
    world.set_wind(state.wind);
    world.set_air_density(state.air_density);
    world.set_thickness(state.thickness);
    // Only the recorded colliders are touched, each in the slot whose kind slot_fits checked.
    for (std::size_t j = 0; j < state.colliders.size(); ++j) apply_collider(state.colliders[j], *world.get_colliders()[j]);
    auto& particles = solver.get_particles();
    // particles.size() equals the staged count, which read_particles checked.
    for (std::size_t i = 0; i < particles.size(); ++i) {
        particles[i].set_position(state.particles[i].position);
        particles[i].set_old_position(state.particles[i].old_position);
        particles[i].set_inverse_mass(state.particles[i].inverse_mass);
    }
    for (std::size_t k = 0; k < state.multipliers.size(); ++k) solver.set_lambda(k, state.multipliers[k]);
}

}  // namespace

std::uint32_t StateSerializer::crc32(const unsigned char* data, std::size_t length) {
    // Uses zlib's crc32_z, starting from 0 and taking a size_t length.
    return static_cast<std::uint32_t>(::crc32_z(0UL, data, length));
}

bool StateSerializer::save(const std::string& path, const Solver& solver, const World& world) {
    Bytes data = build_snapshot(solver, world);
    const std::uint32_t crc = crc32(data.data(), data.size());
    // The CRC is stored little-endian at byte 24, as ByteReader::u32 reads it back. It was summed
    // while that field was still zero, which checksum_with_zero_field reproduces on load.
    for (int i = 0; i < 4; ++i) data[kCrcOffset + i] = static_cast<unsigned char>(crc >> (8 * i));

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Failing to open throws; a failed write or close returns false instead.
    if (!out.is_open()) throw std::runtime_error("Invalid directory.");
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream buffers: only a successful close says the bytes reached the file.
    out.close();
    return !out.fail();
}

bool StateSerializer::load(const std::string& path, Solver& solver, World& world) {
    Bytes data = read_file(path);
    // A file shorter than the 32-byte header returns false without logging.
    if (data.size() < kHeaderSize) return false;
    // Magic is checked before the checksum, so a file of another kind is reported as bad magic
    // rather than as a CRC mismatch.
    if (std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) return fail("Invalid magic number.");

    std::uint32_t stored_crc;
    ByteReader(data, kCrcOffset).u32(stored_crc);
    if (checksum_with_zero_field(data) != stored_crc) return fail("CRC mismatch.");

    StagedState state;
    state.info = read_header(data);
    // The version is checked after the CRC, so a damaged version byte reports as a CRC mismatch.
    if (state.info.version != kVersion) return fail("Version mismatch");
    if (!check_clock(state.info)) return false;

    ByteReader in(data, kHeaderSize);
    // Sections are read in write order, and && stops at the first failure. Nothing has been
    // applied yet at that point, so the solver and world keep their state.
    if (!read_world(in, state) || !read_colliders(in, world, state) || !read_particles(in, solver, state) ||
        !read_multipliers(in, solver, state) || !at_end(in)) {
        return false;
    }
    apply(state, solver, world);
    return true;
}

StateInfo StateSerializer::get_state_info(const std::string& path) {
    const Bytes data = read_file(path);
    // Only the length is checked here: there is no magic, checksum or version test, and an error
    // throws rather than returning false as load does.
    if (data.size() < kHeaderSize) throw std::runtime_error("File too small");
    return read_header(data);
}

}  // namespace Vornu
