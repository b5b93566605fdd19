// The n-ary minima and maxima and the presence links against the brute-force oracle: nothing
// supported is pruned, and fixed assignments are decided exactly.
#include <gtest/gtest.h>

#include "engine/worker.h"
#include "nary_test_support.h"
#include "oracle.h"
#include "propagators/expr/presence_links.h"

namespace morvane::worker::oracle {
namespace {

// The oracle hands over a node of words r, x0, ..., xn-1 and one byte per operand: 1 when the
// operand is to be present when the node is posted (the engine variables start optional).
template <NaryPostFn Post>
void postNaryNode(const ExprNode* node) {
  Worker& w = thisWorker();
  // The words are 4 bytes each and end where the extra bytes begin at extraOffset, so this count
  // includes r at index 0: an offset of 16 gives r plus three operands.
  const uint32_t nWords = node->extraOffset / 4;
  // Byte i - 1 belongs to word i, since r at word 0 has no byte of its own.
  const uint8_t* presentAtPost = node->extraBytes();
  std::vector<uint32_t> words;
  // Starts at 1 because r is posted apart, as the result, so words holds only the operands, in
  // node order.
  for (uint32_t i = 1; i < nWords; ++i) {
    const uint32_t word = node->words()[i];
    // Operands flagged 1 are made present before the post, because the engine variables start
    // optional; those flagged 0 are left untouched. The header lookup uses the untagged word,
    // while words keeps the word as it came.
    if (presentAtPost[i - 1]) w.variableAllocator_.at<VarHeader>(untagged(word))->setPresence(Present);
    words.push_back(word);
  }
  // Word 0 is r, read as an integer variable.
  postNary(Post, w.intVarAt(node->words()[0]), words);
}

// r is absent exactly when every operand is, else the extreme value of the present ones.
Relation naryRelation(bool isMin) {
  // v[0] is r and v[1] onward are the operands in node order, each with a presence flag and a
  // value.
  return [isMin](const std::vector<Value>& v) {
    bool any = false;
    int64_t best = 0;
    for (size_t i = 1; i < v.size(); ++i) {
      if (!v[i].present) continue;
      // The first present operand always sets best, so the starting 0 never takes part: for a
      // minimum over present values 5 and 3 the result is 3, not 0.
      if (!any || (isMin ? v[i].v < best : v[i].v > best)) best = v[i].v;
      any = true;
    }
    // Every operand absent: only an absent r satisfies the relation, whatever value it carries.
    if (!any) return !v[0].present;
    // Otherwise r must be present and equal the extreme; for a maximum with operands absent, 2 and
    // 4, only a present r of 4 passes.
    return v[0].present && v[0].v == best;
  };
}

OracleCase nary(std::string name, ExprPostFn post, bool isMin, std::vector<Operand> operands) {
  // The result always comes first, as an optional variable, so the case itself never forces r
  // present.
  std::vector<Operand> ops{optVar()};
  std::vector<uint8_t> bytes;
  for (const Operand& o : operands) {
    ops.push_back(o);
    // A mandatory operand gets byte 1 and is made present in postNaryNode before the post; an
    // optional one gets 0 and keeps its optional start. The bytes line up with the operands, r
    // excluded.
    bytes.push_back(o.optional ? 0 : 1);
  }
  return {std::move(name), post, std::move(ops), std::move(bytes), naryRelation(isMin)};
}

// Posts a relation between two presence literals by their variables' types.
template <class Rel>
void postLinkNode(const ExprNode* node) {
  Worker& w = thisWorker();
  const uint32_t a = node->words()[0];
  const uint32_t b = node->words()[1];
  // The low bit tells the two kinds of word apart: set names an integer variable, clear an
  // interval variable, as the lookups in each branch show.
  const bool aVar = a & 1;
  const bool bVar = b & 1;
  if (aVar && bVar) {
    Rel::postVarVar(w.intVarAt(a), w.intVarAt(b));
  } else if (!aVar && !bVar) {
    Rel::postItvItv(w.intervalVarAt(a), w.intervalVarAt(b));
  } else if (!aVar) {
    Rel::postItvVar(w.intervalVarAt(a), w.intVarAt(b));
  } else if constexpr (requires { Rel::postVarItv(nullptr, nullptr); }) {
    Rel::postVarItv(w.intVarAt(a), w.intervalVarAt(b));
  } else {
    // With a an integer variable and b an interval, the operands are swapped into postItvVar's
    // order, which gives the same constraint only when the order does not matter.
    Rel::postItvVar(w.intervalVarAt(b), w.intVarAt(a));  // a symmetric relation
  }
}

OracleCase link(std::string name, ExprPostFn post, Operand a, Operand b, bool (*rel)(int64_t, int64_t)) {
  // The relation reads only the two values, taken as 0 or 1; for an implication, a = 1 with b = 0
  // is the one assignment it rejects.
  return {std::move(name), post, {a, b}, {}, [rel](const std::vector<Value>& v) { return rel(v[0].v, v[1].v); }};
}

std::vector<OracleCase> naryPresenceCases() {
  // Built field by field rather than with optVar(), and used only as the third operand of
  // NaryMaxRVar_PPO.
  Operand natOpt{OperandKind::Var, true, 0, 0, 3};
  // The letters after each n-ary name give the operands' starts in order, P for var() and O for
  // optVar(); in the interval cases the attr calls marked true are the optional ones.
  std::vector<OracleCase> cases = {
      nary("NaryMaxRVar_OOO", postNaryNode<NaryMaxRVar::post>, false, {optVar(), optVar(), optVar()}),
      nary("NaryMaxRVar_POO", postNaryNode<NaryMaxRVar::post>, false, {var(), optVar(), optVar()}),
      nary("NaryMaxRVar_PP", postNaryNode<NaryMaxRVar::post>, false, {var(), var()}),
      nary("NaryMaxRVar_PPO", postNaryNode<NaryMaxRVar::post>, false, {var(), var(), natOpt}),
      nary("NaryMinRVar_OOO", postNaryNode<NaryMinRVar::post>, true, {optVar(), optVar(), optVar()}),
      nary("NaryMinRVar_OPO", postNaryNode<NaryMinRVar::post>, true, {optVar(), var(), optVar()}),
      nary("NaryMinRVar_PP", postNaryNode<NaryMinRVar::post>, true, {var(), var()}),
      nary("NaryMaxRItv_start_end", postNaryNode<NaryMaxRItv::post>, false, {attr(0, true), attr(1, true)}),
      nary("NaryMaxRItv_length_start", postNaryNode<NaryMaxRItv::post>, false, {attr(2, true), attr(0)}),
      nary("NaryMinRItv_start_start", postNaryNode<NaryMinRItv::post>, true, {attr(0, true), attr(0, true)}),
      nary("NaryMinRItv_end_length", postNaryNode<NaryMinRItv::post>, true, {attr(1), attr(2, true)}),
      link("PresenceEq_VarVar", postLinkNode<PresenceEq>, presInt(), presInt(),
           [](int64_t a, int64_t b) { return a == b; }),
      link("PresenceEq_ItvVar", postLinkNode<PresenceEq>, presItv(), presInt(),
           [](int64_t a, int64_t b) { return a == b; }),
      link("PresenceNe_ItvItv", postLinkNode<PresenceNe>, presItv(), presItv(),
           [](int64_t a, int64_t b) { return a != b; }),
      link("PresenceNe_VarItv", postLinkNode<PresenceNe>, presInt(), presItv(),
           [](int64_t a, int64_t b) { return a != b; }),
      link("PresenceOr_VarVar", postLinkNode<PresenceOr>, presInt(), presInt(),
           [](int64_t a, int64_t b) { return a || b; }),
      link("PresenceOr_ItvVar", postLinkNode<PresenceOr>, presItv(), presInt(),
           [](int64_t a, int64_t b) { return a || b; }),
      link("PresenceNand_ItvItv", postLinkNode<PresenceNand>, presItv(), presItv(),
           [](int64_t a, int64_t b) { return !(a && b); }),
      link("PresenceNand_VarItv", postLinkNode<PresenceNand>, presInt(), presItv(),
           [](int64_t a, int64_t b) { return !(a && b); }),
      link("PresenceImplies_VarVar", postLinkNode<PresenceImplies>, presInt(), presInt(),
           [](int64_t a, int64_t b) { return !a || b; }),
      link("PresenceImplies_ItvItv", postLinkNode<PresenceImplies>, presItv(), presItv(),
           [](int64_t a, int64_t b) { return !a || b; }),
      link("PresenceImplies_ItvVar", postLinkNode<PresenceImplies>, presItv(), presInt(),
           [](int64_t a, int64_t b) { return !a || b; }),
      link("PresenceImplies_VarItv", postLinkNode<PresenceImplies>, presInt(), presItv(),
           [](int64_t a, int64_t b) { return !a || b; }),
  };
  return cases;
}

class NaryPresenceOracleTest : public ::testing::TestWithParam<OracleCase> {};

// Each parameter is one case, run whole by checkOracle.
TEST_P(NaryPresenceOracleTest, KeepsSupportsAndDecidesFixedAssignments) { checkOracle(GetParam()); }

// Tests are named by each case's own name field, which gtest requires to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Families, NaryPresenceOracleTest, ::testing::ValuesIn(naryPresenceCases()),
                         [](const ::testing::TestParamInfo<OracleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace morvane::worker::oracle
