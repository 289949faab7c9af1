#pragma once
// Every constraint a solver holds, whichever method steps it: the main list (distance,
// bending, hinge, stitch and volume constraints, in insertion order) with their multipliers, and the
// pins and attachments beside it.
//
// The main list is held by kind, by value: one array of rows per row kind (distance, bending,
// hinge; a row is a constraint's indices, rest value, compliance and multiplier side by
// side), so that a pass walks contiguous data with direct calls. Stitches and volume
// constraints stay objects. An
// insertion-order index maps the list's k-th constraint to its row or object, for whatever
// needs the list's own order: a pass before any grouping, the multipliers that snapshots save
// and restore. A method may write the rows (multipliers, its own per-substep alpha) and lay
// them out in the order its passes walk (reorder_rows); the index follows them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/constraints/attachment.h"
#include "core/constraints/bending.h"
#include "core/constraints/constraint.h"
#include "core/constraints/distance.h"
#include "core/constraints/hinge.h"
#include "core/constraints/pin.h"
#include "core/triangle.h"
#include "core/types.h"

namespace Vornu {

class Obstacle;
class ParticleState;

// What the k-th constraint of the main list is: a row of one of the row kinds, or an object.
enum class RowKind : unsigned char { distance, bending, hinge, object };

template <class Row>
inline constexpr RowKind kind_of_row = RowKind::object;
template <>
inline constexpr RowKind kind_of_row<DistanceRow> = RowKind::distance;
template <>
inline constexpr RowKind kind_of_row<BendingRow> = RowKind::bending;
template <>
inline constexpr RowKind kind_of_row<HingeRow> = RowKind::hinge;

// The row type of a kind's array, for the visitors of ConstraintStore::for_each_row_kind.
template <class Rows>
using RowOf = typename std::decay_t<Rows>::value_type;

// A kind's place among the row kinds, and how many there are.
template <class Row>
inline constexpr int kind_index = static_cast<int>(kind_of_row<Row>);
inline constexpr int kRowKinds = static_cast<int>(RowKind::object);

struct ListEntry {
    RowKind kind;
    int index;  // into the kind's rows, or into the objects
};

class ConstraintStore {
public:
    ConstraintStore();
    ~ConstraintStore();
    ConstraintStore(const ConstraintStore&) = delete;
    ConstraintStore& operator=(const ConstraintStore&) = delete;

    void clear();

    // Main-list constraints. Every particle index is checked against `particles`
    // (std::out_of_range, nothing added): a bad index must never reach a projection. The
    // pairs a constraint joins are connected in `particles` (see ParticleState::connect).
    // A distance constraint's rest length is the particles' distance now.
    void add_distance(ParticleState& particles, int p1, int p2, double compliance);
    // Connects (p1, p2), (p2, p3), (p1, p4) and (p2, p4).
    void add_bending(ParticleState& particles, int p1, int p2, int p3, int p4, double rest_angle,
                     double compliance);
    // The physical model's bending hinge, connected as a bending constraint is.
    void add_hinge(ParticleState& particles, int p1, int p2, int p3, int p4, double rest_angle, double compliance);
    void add_stitch(ParticleState& particles, int id_a, int id_b, double compliance);
    // Connects nothing; returns the rest volume. The corners are checked against `given`
    // too, whose positions give the rest volume.
    double add_volume(ParticleState& particles, const std::vector<Triangle>& triangles,
                      const std::vector<Particle>& given, double compliance);

    // Pins and attachments, beside the main list, each in insertion order.
    void add_pin(const ParticleState& particles, int particle_id, const Vector3& target_position, double compliance);
    void remove_pins(int particle_id);
    void add_attachment(const ParticleState& particles, std::unique_ptr<AttachmentConstraint> attachment);
    void remove_attachments(int particle_id);
    std::vector<std::unique_ptr<PinConstraint>>& pins() { return pins_; }
    std::vector<std::unique_ptr<AttachmentConstraint>>& attachments() { return attachments_; }

    // The main list in insertion order: its length, its entries, the multiplier of its k-th
    // constraint (std::out_of_range past the end).
    std::size_t size() const { return list.size(); }
    bool empty() const { return list.empty(); }
    const std::vector<ListEntry>& entries() const { return list; }
    double lambda(std::size_t k) const;
    void set_lambda(std::size_t k, double value);
    void reset_lambdas();

    template <class Row>
    std::vector<Row>& rows() {
        return std::get<std::vector<Row>>(row_arrays);
    }
    template <class Row>
    const std::vector<Row>& rows() const {
        return std::get<std::vector<Row>>(row_arrays);
    }
    // Calls visitor(rows) for every row kind's array, in RowKind order.
    template <class Visit>
    void for_each_row_kind(Visit&& visitor) {
        std::apply([&](auto&... arrays) { (visitor(arrays), ...); }, row_arrays);
    }
    std::vector<std::unique_ptr<Constraint>>& objects() { return objects_; }
    const std::vector<std::unique_ptr<Constraint>>& objects() const { return objects_; }
    // Calls visitor(row) or visitor(object) for the entry's constraint and returns its result.
    template <class Visit>
    decltype(auto) visit(const ListEntry& entry, Visit&& visitor) const {
        return visit_entry(*this, entry, visitor);
    }
    template <class Visit>
    decltype(auto) visit(const ListEntry& entry, Visit&& visitor) {
        return visit_entry(*this, entry, visitor);
    }

    // Lays a kind's rows out anew: the row at order[r] goes to place r, for every r (order is
    // a permutation of the rows). The insertion-order index follows, multipliers go with
    // their rows.
    template <class Row>
    void reorder_rows(const std::vector<int>& order);

    // Counts the changes to the main list (and the clears): a method keeps what it derives
    // from the list, its grouping and its plans, while this stays the same.
    std::uint64_t revision() const { return revision_; }

private:
    template <class Self, class Visit>
    static decltype(auto) visit_entry(Self& self, const ListEntry& entry, Visit& visitor);
    template <class Row>
    void add_row(const ParticleState& particles, const Row& row);
    void add_object(const ParticleState& particles, std::unique_ptr<Constraint> constraint);

    std::vector<ListEntry> list;
    std::tuple<std::vector<DistanceRow>, std::vector<BendingRow>, std::vector<HingeRow>> row_arrays;
    std::vector<std::unique_ptr<Constraint>> objects_;  // stitches and volume constraints
    std::vector<std::unique_ptr<PinConstraint>> pins_;
    std::vector<std::unique_ptr<AttachmentConstraint>> attachments_;
    std::uint64_t revision_ = 0;
};

template <class Self, class Visit>
decltype(auto) ConstraintStore::visit_entry(Self& self, const ListEntry& entry, Visit& visitor) {
    switch (entry.kind) {
    case RowKind::distance: return visitor(self.template rows<DistanceRow>()[entry.index]);
    case RowKind::bending: return visitor(self.template rows<BendingRow>()[entry.index]);
    case RowKind::hinge: return visitor(self.template rows<HingeRow>()[entry.index]);
    case RowKind::object: break;
    }
    return visitor(*self.objects_[entry.index]);
}

template <class Row>
void ConstraintStore::reorder_rows(const std::vector<int>& order) {
    std::vector<Row>& array = rows<Row>();
    // Where each row sits in the list, before the move.
    std::vector<int> list_index(array.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k].kind == kind_of_row<Row>) list_index[list[k].index] = static_cast<int>(k);
    }
    for (std::size_t r = 0; r < array.size(); ++r) list[list_index[order[r]]].index = static_cast<int>(r);
    // In place, cycle by cycle: each place takes the row its order names before that row's
    // own place is written.
    std::vector<bool> placed(array.size(), false);
    for (std::size_t start = 0; start < array.size(); ++start) {
        if (placed[start]) continue;
        const Row held = array[start];
        std::size_t r = start;
        while (true) {
            placed[r] = true;
            const auto from = static_cast<std::size_t>(order[r]);
            if (from == start) {
                array[r] = held;
                break;
            }
            array[r] = array[from];
            r = from;
        }
    }
}

}  // namespace Vornu
