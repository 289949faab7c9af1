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
#include "scene/plane_collider.h"
#include "scene/sphere_collider.h"
#include "scene/world.h"

namespace Vornu {

namespace {

constexpr unsigned char kMagic[6] = {'V', 'O', 'R', 'N', 'U', 0};
constexpr std::uint8_t kVersion = 2;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kCrcOffset = 24;
constexpr std::size_t kInitialReserve = 1 << 20;

using Bytes = std::vector<unsigned char>;

// Little-endian encoding, independent of the host's byte order.
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) : out(out) {}

    void u8(std::uint8_t v) { out.push_back(v); }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f64(double v) {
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
        s.assign(reinterpret_cast<const char*>(data.data() + offset), length);
        offset += length;
        return true;
    }

private:
    bool has(std::size_t n) const { return n <= data.size() - offset; }

    const Bytes& data;
    std::size_t offset;
};

// A file that opens but cannot be read (a directory) counts as not found.
Bytes read_file(const std::string& path) { return read_whole_file<Bytes>(path, "File not found."); }

// The header fields after the magic; the caller has checked the 32 header bytes exist.
StateInfo read_header(const Bytes& data) {
    ByteReader in(data, sizeof kMagic);
    StateInfo info;
    std::uint8_t reserved;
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
    out.u8(collider_kind_info(kind).snapshot_code);
    out.f64(collider.get_friction());
    switch (kind) {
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
    out.u32(0);  // CRC, filled in once the buffer is complete
    out.u32(0);

    out.vec3(world.get_gravity());
    out.vec3(world.get_wind());
    out.f64(world.get_air_density());
    out.f64(world.get_thickness());

    out.u32(static_cast<std::uint32_t>(world.get_colliders().size()));
    for (const auto& collider : world.get_colliders()) write_collider(out, *collider);

    for (const Particle& p : particles) {
        out.vec3(p.get_position());
        out.vec3(p.get_old_position());
        out.f64(p.get_inverse_mass());
    }

    out.u32(static_cast<std::uint32_t>(solver.get_constraint_count()));
    for (std::size_t k = 0; k < solver.get_constraint_count(); ++k) out.f64(solver.get_lambda(k));
    return data;
}

// The world's collider in that place must be of the recorded kind.
bool slot_fits(const Collider& slot, const ColliderKindInfo& recorded) {
    if (slot.kind() == recorded.kind) return true;
    return fail("Missing collider slot for " + std::string(recorded.type) + ".");
}

// Shape data follows the kind; it is read before the slot's kind is checked.
bool restore_shape(ByteReader& in, std::uint8_t code, Collider& slot, const Vector3& position,
                   const Quaternion& rotation) {
    const ColliderKindInfo* recorded = collider_kind_of_code(code);
    if (!recorded) return fail("Unknown collider type in save file: " + std::to_string(code));
    Vector3 a, b;
    double radius;
    switch (recorded->kind) {
    case ColliderKind::SPHERE: {
        if (!in.vec3(a) || !in.f64(radius) || !slot_fits(slot, *recorded)) return false;
        auto& sphere = static_cast<SphereCollider&>(slot);
        sphere.set_center(a);
        sphere.set_radius(radius);
        return true;
    }
    case ColliderKind::PLANE: {
        if (!in.vec3(a) || !in.vec3(b) || !slot_fits(slot, *recorded)) return false;
        auto& plane = static_cast<PlaneCollider&>(slot);
        plane.set_origin(a);
        plane.set_normal(b);  // stored divided by its length, a zero normal as read
        return true;
    }
    case ColliderKind::CAPSULE: {
        if (!in.vec3(a) || !in.vec3(b) || !in.f64(radius) || !slot_fits(slot, *recorded)) return false;
        auto& capsule = static_cast<CapsuleCollider&>(slot);
        capsule.set_start(a);
        capsule.set_end(b);
        capsule.set_radius(radius);
        return true;
    }
    case ColliderKind::MESH:
        if (!slot_fits(slot, *recorded)) return false;
        // The world-space vertices and the hierarchy follow the restored pose.
        slot.move(position, rotation);
        return true;
    }
    return false;
}

bool restore_collider(ByteReader& in, Collider& slot) {
    Vector3 position, previous_position;
    Quaternion rotation, previous_rotation;
    std::uint32_t name_length;
    std::string name;
    std::uint8_t kind;
    double friction;
    if (!in.vec3(position) || !in.quat(rotation) || !in.vec3(previous_position) ||
        !in.quat(previous_rotation) || !in.u32(name_length) || !in.text(name, name_length) ||
        !in.u8(kind) || !in.f64(friction)) {
        return false;
    }
    slot.set_pose(position, rotation, previous_position, previous_rotation);
    slot.set_name(name);
    slot.set_friction(friction);
    return restore_shape(in, kind, slot, position, rotation);
}

bool restore_world(ByteReader& in, World& world) {
    Vector3 v;
    double value;
    if (!in.vec3(v)) return false;
    world.set_gravity(v);
    if (!in.vec3(v)) return false;
    world.set_wind(v);
    if (!in.f64(value)) return false;
    world.set_air_density(value);
    if (!in.f64(value)) return false;
    world.set_thickness(value);

    std::uint32_t count;
    if (!in.u32(count)) return false;
    const auto& colliders = world.get_colliders();
    if (colliders.size() < count) {
        return fail("Not enough collider slots: '" + std::to_string(count) + "' rather than '" +
                    std::to_string(colliders.size()) + "'");
    }
    for (std::uint32_t j = 0; j < count; ++j) {
        if (!restore_collider(in, *colliders[j])) return false;
    }
    return true;
}

bool restore_particles(ByteReader& in, Solver& solver, std::uint32_t count) {
    auto& particles = solver.get_particles();
    if (particles.size() != count) {
        return fail("Particles size mismatch: '" + std::to_string(count) + "' rather than '" +
                    std::to_string(particles.size()) + "'");
    }
    for (Particle& p : particles) {
        Vector3 position, old_position;
        double inverse_mass;
        if (!in.vec3(position) || !in.vec3(old_position) || !in.f64(inverse_mass)) return false;
        p.set_position(position);
        p.set_old_position(old_position);
        p.set_inverse_mass(inverse_mass);
    }
    return true;
}

bool restore_multipliers(ByteReader& in, Solver& solver) {
    std::uint32_t count;
    if (!in.u32(count)) return false;
    if (solver.get_constraint_count() != count) {
        return fail("Constraints size mismatch: '" + std::to_string(count) + "' rather than '" +
                    std::to_string(solver.get_constraint_count()) + "'");
    }
    for (std::size_t k = 0; k < count; ++k) {
        double lambda;
        if (!in.f64(lambda)) return false;
        solver.set_lambda(k, lambda);
    }
    return true;
}

}  // namespace

std::uint32_t StateSerializer::crc32(const unsigned char* data, std::size_t length) {
    return static_cast<std::uint32_t>(::crc32_z(0UL, data, length));
}

bool StateSerializer::save(const std::string& path, const Solver& solver, const World& world) {
    Bytes data = build_snapshot(solver, world);
    const std::uint32_t crc = crc32(data.data(), data.size());
    for (int i = 0; i < 4; ++i) data[kCrcOffset + i] = static_cast<unsigned char>(crc >> (8 * i));

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) throw std::runtime_error("Invalid directory.");
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream buffers: only a successful close says the bytes reached the file.
    out.close();
    return !out.fail();
}

bool StateSerializer::load(const std::string& path, Solver& solver, World& world) {
    Bytes data = read_file(path);
    if (data.size() < kHeaderSize) return false;
    if (std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) return fail("Invalid magic number.");

    std::uint32_t stored_crc;
    ByteReader(data, kCrcOffset).u32(stored_crc);
    if (checksum_with_zero_field(data) != stored_crc) return fail("CRC mismatch.");

    const StateInfo info = read_header(data);
    solver.set_frame(info.frame);
    solver.set_time(info.timestamp);
    if (info.version != kVersion) return fail("Version mismatch");

    ByteReader in(data, kHeaderSize);
    return restore_world(in, world) && restore_particles(in, solver, info.particle_count) &&
           restore_multipliers(in, solver);
}

StateInfo StateSerializer::get_state_info(const std::string& path) {
    const Bytes data = read_file(path);
    if (data.size() < kHeaderSize) throw std::runtime_error("File too small");
    return read_header(data);
}

}  // namespace Vornu
