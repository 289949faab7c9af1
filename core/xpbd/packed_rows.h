#pragma once
// Rows projected on the packed bodies (core/body.h): what one pass over them needs, and the
// projection of a range of rows of one kind through the kind's packed pass (project_rows,
// four rows at a time where the processor has the vector units for it).
#include <vector>

#include "core/body.h"
#include "core/constraints/bending.h"
#include "core/constraints/distance.h"
#include "core/constraints/hinge.h"

namespace Vornu {

struct PackedPass {
    Body* bodies;
    double h;
    RowPass pass;
};

// Rows [begin, end) of one kind, in their order.
template <class Row>
void project_packed(std::vector<Row>& rows, int begin, int end, const PackedPass& pass) {
    project_rows(rows.data() + begin, end - begin, pass.h, pass.bodies, pass.pass);
}

}  // namespace Vornu
