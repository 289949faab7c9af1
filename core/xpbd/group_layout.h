#pragma once
// The main list's colour groups, laid out for the passes. The colouring
// (constraint_coloring.h) splits the list into groups whose members write no common
// particle; each row kind's rows are then laid out group after group (within a group, in list
// order), so that group g's rows of a kind are one contiguous range, and the objects are
// listed group by group beside them. The members of a group are independent, so the kinds of
// one group run in any order and a group's rows in any order among themselves: the team's and
// the tiles' plans lay the shared groups' rows out again, each in the order its walk takes.
//
// The groups up to the last one large enough to share out are the shared groups: they go to
// the team (or, on one thread, to the tiled walk) when they hold enough rows in all; the
// small groups after them run on one thread, in order, with no barrier between them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/constraint_store.h"

namespace Vornu {

class Constraint;

class GroupLayout {
public:
    // Colours the main list and lays the rows out group by group; an empty list has no groups.
    void build(ConstraintStore& store, int particle_count);
    // Whether the layout is that of the store's main list as it is now.
    bool current_for(const ConstraintStore& store) const { return built && revision == store.revision(); }
    bool has_groups() const { return built && groups > 0; }

    int group_count() const { return groups; }
    // Groups [0, shared_groups()) go to the team; the rest run on one thread.
    int shared_groups() const { return serial_tail; }

    // Group g's rows of a kind, [begin, end), and its objects, [object_begin, object_end) of
    // objects_in_group_order().
    template <class Row>
    int begin(int g) const {
        return starts[kind_index<Row>][g];
    }
    template <class Row>
    int end(int g) const {
        return starts[kind_index<Row>][g + 1];
    }
    int object_begin(int g) const { return starts[kObjectIndex][g]; }
    int object_end(int g) const { return starts[kObjectIndex][g + 1]; }
    const std::vector<Constraint*>& objects_in_group_order() const { return object_order; }

    // Lays each shared group's rows of one kind out by place, 0 to places - 1 (place(k) for
    // the row at k before the move), each place's rows in their order, and tells record(g, at)
    // where they now begin: at[p] for place p, at[places] at the group's end.
    template <class Row, class Place, class Record>
    void lay_out_shared(ConstraintStore& store, int places, Place&& place, Record&& record) const;

private:
    static constexpr int kObjectIndex = kRowKinds;
    template <class Row>
    void lay_out_by_group(ConstraintStore& store, const std::vector<std::vector<int>>& members);
    void choose_shared_groups(const std::vector<std::vector<int>>& members);

    bool built = false;
    std::uint64_t revision = 0;
    int groups = 0;
    int serial_tail = 0;
    // Per kind (RowKind order; the objects last), where each group begins, and at the end the
    // kind's count.
    std::array<std::vector<int>, kObjectIndex + 1> starts;
    std::vector<Constraint*> object_order;
};

template <class Row, class Place, class Record>
void GroupLayout::lay_out_shared(ConstraintStore& store, int places, Place&& place, Record&& record) const {
    const auto& rows = store.rows<Row>();
    std::vector<int> order(rows.size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = static_cast<int>(r);
    std::vector<int> at(static_cast<std::size_t>(places) + 1);
    for (int g = 0; g < serial_tail; ++g) {
        const int b = begin<Row>(g);
        const int e = end<Row>(g);
        std::fill(at.begin(), at.end(), 0);
        for (int k = b; k < e; ++k) ++at[place(k) + 1];
        at[0] = b;
        for (int c = 0; c < places; ++c) at[c + 1] += at[c];
        record(g, at);
        for (int k = b; k < e; ++k) order[at[place(k)]++] = k;
    }
    store.reorder_rows<Row>(order);
}

}  // namespace Vornu
