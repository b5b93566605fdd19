#pragma once
// Every full assignment of a small model's numbered variables, for the tests that judge each one
// (presolve keeps solutions; the checker, node evaluation and the engine agree): the values each
// variable may take (an interval's start and end, absent included when it is optional), an
// odometer over them, and an assignment printed by the variables' names for a failure message.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"
#include "model/solution.h"

namespace morvane::model::testing {

struct Domain {
  bool interval;
  uint32_t index;
  std::vector<std::pair<int32_t, int32_t>> values;  // (value, 0) or (start, end); absent included
};

inline std::vector<Domain> domainsOf(const Model& model) {
  std::vector<Domain> domains;
  for (const AstNode* node : model.nodes()) {
    if (node == nullptr || !node->hasFlag(AstNode::NumberedVarFlag)) continue;
    const bool optional = node->presenceStatus() != PresenceStatus::Present;
    const bool absent = node->presenceStatus() == PresenceStatus::Absent;
    if (node->kind == AstKind::IntervalVar) {
      const AstIntervalVar& v = *node->as<AstIntervalVar>();
      Domain d{true, static_cast<uint32_t>(v.varIndex), {}};
      for (int32_t s = v.startMin; !absent && s <= v.startMax; ++s) {
        for (int32_t e = std::max(s, v.endMin); e <= v.endMax; ++e) {
          if (e - s >= v.lengthMin && e - s <= v.lengthMax) d.values.push_back({s, e});
        }
      }
      if (optional) {
        d.values.push_back({Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd});
      }
      domains.push_back(std::move(d));
    } else if (node->kind == AstKind::IntVar || node->kind == AstKind::BoolVar) {
      const AstVarNode& v = *node->as<AstVarNode>();
      Domain d{false, static_cast<uint32_t>(v.varIndex), {}};
      for (int32_t x = v.intMin(); !absent && x <= v.intMax(); ++x) d.values.push_back({x, 0});
      if (optional) d.values.push_back({Solution::AbsentIntValue, 0});
      domains.push_back(std::move(d));
    }
  }
  return domains;
}

// The number of assignments forEachAssignment visits.
inline uint64_t assignmentCount(const std::vector<Domain>& domains) {
  uint64_t n = 1;
  for (const Domain& d : domains) n *= d.values.size();
  return n;
}

// Calls visit(solution) for every combination of the domains (an odometer over them).
template <class Visit>
void forEachAssignment(const Model& model, const std::vector<Domain>& domains, Visit visit) {
  for (const Domain& d : domains) {
    if (d.values.empty()) return;
  }
  std::vector<size_t> digits(domains.size(), 0);
  for (;;) {
    Solution* s = Solution::create(model.intVarCount(), model.intervalVarCount(),
                                   ObjectiveValue::none());
    for (size_t k = 0; k < domains.size(); ++k) {
      const auto [a, b] = domains[k].values[digits[k]];
      if (domains[k].interval) {
        s->setInterval(domains[k].index, a, b);
      } else {
        s->setIntValue(domains[k].index, a);
      }
    }
    visit(*s);
    Solution::destroy(s);
    size_t k = 0;
    while (k < domains.size() && ++digits[k] == domains[k].values.size()) digits[k++] = 0;
    if (k == domains.size()) return;
  }
}

// The assignment by the variables' names (intN or intervalN for an unnamed one), absent ones
// written "absent".
inline std::string describe(const Solution& s, const Model& model) {
  std::ostringstream out;
  for (const AstNode* node : model.nodes()) {
    if (node == nullptr || !node->hasFlag(AstNode::NumberedVarFlag)) continue;
    const bool interval = node->kind == AstKind::IntervalVar;
    const uint32_t index = static_cast<uint32_t>(interval ? node->as<AstIntervalVar>()->varIndex
                                                           : node->as<AstVarNode>()->varIndex);
    if (const std::string* name = model.nodeName(node)) {
      out << *name << "=";
    } else {
      out << (interval ? "interval" : "int") << index << "=";
    }
    if (interval) {
      if (s.intervalStart(index) > s.intervalEnd(index)) {
        out << "absent ";
      } else {
        out << "[" << s.intervalStart(index) << "," << s.intervalEnd(index) << ") ";
      }
    } else {
      const int32_t v = s.intValue(index);
      if (v == Solution::AbsentIntValue) {
        out << "absent ";
      } else {
        out << v << " ";
      }
    }
  }
  return out.str();
}

}  // namespace morvane::model::testing
