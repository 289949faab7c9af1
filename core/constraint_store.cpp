#include "core/constraint_store.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/constraints/stitch.h"
#include "core/constraints/volume.h"
#include "core/particle_state.h"
#include "core/vornu_assert.h"

namespace Vornu {

ConstraintStore::ConstraintStore() = default;

ConstraintStore::~ConstraintStore() = default;

void ConstraintStore::clear() {
    list.clear();
    for_each_row_kind([](auto& rows) { rows.clear(); });
    objects_.clear();
    pins_.clear();
    attachments_.clear();
    ++revision_;
}

template <class Row>
void ConstraintStore::add_row(const ParticleState& particles, const Row& row) {
    std::vector<Row>& array = rows<Row>();
    list.push_back({kind_of_row<Row>, static_cast<int>(array.size())});
    array.push_back(row);
    VORNU_ASSERT(particles.all_in_range(moved_by(row)), "a row indexes a particle out of range");
    ++revision_;
}

void ConstraintStore::add_object(const ParticleState& particles, std::unique_ptr<Constraint> constraint) {
    list.push_back({RowKind::object, static_cast<int>(objects_.size())});
    objects_.push_back(std::move(constraint));
    VORNU_ASSERT(particles.all_in_range(objects_.back()->written_particles()),
                 "a constraint indexes a particle out of range");
    ++revision_;
}

void ConstraintStore::add_distance(ParticleState& particles, int p1, int p2, double compliance) {
    particles.check_index(p1);
    particles.check_index(p2);
    const double rest = (particles[p1].get_position() - particles[p2].get_position()).norm();
    add_row(particles, DistanceRow{p1, p2, rest, compliance, 0.0, 0.0});
    particles.connect(p1, p2);
}

namespace {
// The pairs a fold across the edge p1-p2 with wings p3 and p4 joins.
void connect_fold(ParticleState& particles, int p1, int p2, int p3, int p4) {
    particles.connect(p1, p2);
    particles.connect(p2, p3);
    particles.connect(p1, p4);
    particles.connect(p2, p4);
}
}  // namespace

void ConstraintStore::add_bending(ParticleState& particles, int p1, int p2, int p3, int p4, double rest_angle,
                                  double compliance) {
    for (int p : {p1, p2, p3, p4}) particles.check_index(p);
    add_row(particles, BendingRow{{p1, p2, p3, p4, rest_angle, compliance, 0.0, 0.0}});
    connect_fold(particles, p1, p2, p3, p4);
}

void ConstraintStore::add_hinge(ParticleState& particles, int p1, int p2, int p3, int p4, double rest_angle,
                                double compliance) {
    for (int p : {p1, p2, p3, p4}) particles.check_index(p);
    add_row(particles, HingeRow{{p1, p2, p3, p4, rest_angle, compliance, 0.0, 0.0}});
    connect_fold(particles, p1, p2, p3, p4);
}

void ConstraintStore::add_stitch(ParticleState& particles, int id_a, int id_b, double compliance) {
    particles.check_index(id_a);
    particles.check_index(id_b);
    add_object(particles, std::make_unique<StitchConstraint>(id_a, id_b, compliance));
    particles.connect(id_a, id_b);
}

double ConstraintStore::add_volume(ParticleState& particles, const std::vector<Triangle>& triangles,
                                   const std::vector<Particle>& given, double compliance) {
    for (const Triangle& t : triangles) {
        for (int corner : {t.a, t.b, t.c}) {
            particles.check_index(corner);
            if (static_cast<std::size_t>(corner) >= given.size()) {
                throw std::out_of_range("particle index " + std::to_string(corner) +
                                        " is out of range (the particle list has " + std::to_string(given.size()) +
                                        " particles)");
            }
        }
    }
    auto volume = std::make_unique<VolumeConstraint>(triangles, given, compliance);
    const double rest = volume->get_rest_volume();
    add_object(particles, std::move(volume));
    return rest;
}

void ConstraintStore::add_pin(const ParticleState& particles, int particle_id, const Vector3& target_position,
                              double compliance) {
    particles.check_index(particle_id);
    pins_.push_back(std::make_unique<PinConstraint>(particle_id, target_position, compliance));
    VORNU_ASSERT(particles.all_in_range(pins_.back()->particle_ids()), "a pin indexes a particle out of range");
}

void ConstraintStore::remove_pins(int particle_id) {
    pins_.erase(std::remove_if(pins_.begin(), pins_.end(),
                               [particle_id](const auto& pin) { return pin->get_particle_id() == particle_id; }),
                pins_.end());
}

void ConstraintStore::add_attachment(const ParticleState& particles, std::unique_ptr<AttachmentConstraint> attachment) {
    particles.check_index(attachment->get_particle_id());
    attachments_.push_back(std::move(attachment));
    VORNU_ASSERT(particles.all_in_range(attachments_.back()->particle_ids()),
                 "an attachment indexes a particle out of range");
}

void ConstraintStore::remove_attachments(int particle_id) {
    attachments_.erase(std::remove_if(attachments_.begin(), attachments_.end(),
                                      [particle_id](const auto& a) { return a->get_particle_id() == particle_id; }),
                       attachments_.end());
}

namespace {
// A row's multiplier is a plain field; an object's sits behind its virtual accessors.
struct ReadLambda {
    double operator()(const Constraint& c) const { return c.get_lambda(); }
    template <class Row>
    double operator()(const Row& row) const {
        return row.lambda;
    }
};

struct WriteLambda {
    double value;
    void operator()(Constraint& c) const { c.set_lambda(value); }
    template <class Row>
    void operator()(Row& row) const {
        row.lambda = value;
    }
};
}  // namespace

double ConstraintStore::lambda(std::size_t k) const { return visit(list.at(k), ReadLambda{}); }

void ConstraintStore::set_lambda(std::size_t k, double value) { visit(list.at(k), WriteLambda{value}); }

void ConstraintStore::reset_lambdas() {
    for_each_row_kind([](auto& rows) {
        for (auto& row : rows) row.lambda = 0.0;
    });
    for (auto& constraint : objects_) constraint->reset_lambda();
}

}  // namespace Vornu
