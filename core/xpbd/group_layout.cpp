#include "core/xpbd/group_layout.h"

#include "core/parallel.h"
#include "core/xpbd/constraint_coloring.h"

namespace Vornu {

namespace {
constexpr std::uint32_t kColoringSeed = 42;

// The particles a constraint of the main list writes, as the colouring reads them.
struct Written {
    std::vector<int>& ids;
    void operator()(const Constraint& c) const {
        const std::vector<int> written = c.written_particles();
        ids.insert(ids.end(), written.begin(), written.end());
    }
    template <class Row>
    void operator()(const Row& row) const {
        for (int p : moved_by(row)) ids.push_back(p);
    }
};
}  // namespace

void GroupLayout::build(ConstraintStore& store, int particle_count) {
    revision = store.revision();
    built = true;
    std::vector<std::vector<int>> members;
    if (!store.empty()) {
        std::vector<int> offsets;
        std::vector<int> ids;
        offsets.reserve(store.size() + 1);
        offsets.push_back(0);
        for (const ListEntry& entry : store.entries()) {
            store.visit(entry, Written{ids});
            offsets.push_back(static_cast<int>(ids.size()));
        }
        // The colouring's tables live only until the groups are out: on a large mesh they
        // are as large as the rows themselves.
        ConstraintColoring coloring;
        coloring.build_graph(std::move(offsets), std::move(ids), particle_count, kColoringSeed);
        members = coloring.color();
    }
    groups = static_cast<int>(members.size());
    store.for_each_row_kind([&](auto& rows) { lay_out_by_group<RowOf<decltype(rows)>>(store, members); });
    std::vector<int>& object_starts = starts[kObjectIndex];
    object_starts.assign(1, 0);
    object_order.clear();
    for (const std::vector<int>& group : members) {
        for (int k : group) {
            const ListEntry& entry = store.entries()[k];
            if (entry.kind == RowKind::object) object_order.push_back(store.objects()[entry.index].get());
        }
        object_starts.push_back(static_cast<int>(object_order.size()));
    }
    choose_shared_groups(members);
}

// One kind at a time, so that only one kind's rows are being moved at any moment.
template <class Row>
void GroupLayout::lay_out_by_group(ConstraintStore& store, const std::vector<std::vector<int>>& members) {
    std::vector<int>& kind_starts = starts[kind_index<Row>];
    std::vector<int> order;
    order.reserve(store.rows<Row>().size());
    kind_starts.assign(1, 0);
    for (const std::vector<int>& group : members) {
        for (int k : group) {
            const ListEntry& entry = store.entries()[k];
            if (entry.kind == kind_of_row<Row>) order.push_back(entry.index);
        }
        kind_starts.push_back(static_cast<int>(order.size()));
    }
    store.reorder_rows<Row>(order);
}

// The team takes the groups up to the last one large enough to share, if they hold enough
// rows in all.
void GroupLayout::choose_shared_groups(const std::vector<std::vector<int>>& members) {
    serial_tail = 0;
    for (int g = 0; g < groups; ++g) {
        if (static_cast<int>(members[g].size()) >= kMinParallelGroup) serial_tail = g + 1;
    }
    std::size_t shared_rows = 0;
    for (int g = 0; g < serial_tail; ++g) shared_rows += members[g].size();
    if (shared_rows < static_cast<std::size_t>(kMinSharedRows)) serial_tail = 0;
}

}  // namespace Vornu
