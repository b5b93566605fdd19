// The catalogue's descriptors against the node and record layouts: for every pattern (the n-ary
// ones aside) the node its emitters build over distinct variables, its root node, and the records
// that posting them hangs on each variable, word by word, in order. The rows are the records of the
// pattern's root without r (the node's payload words and flag bytes by role); the roots and
// demons are named after the pattern's kind and shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "pattern_build.h"
#include "propagators/expr/abs.h"
#include "propagators/expr/bool_connectives.h"
#include "propagators/expr/div.h"
#include "propagators/expr/guard.h"
#include "propagators/expr/leaf_demons.h"
#include "propagators/expr/min_max.h"
#include "propagators/expr/plus_minus.h"
#include "propagators/expr/range_tests.h"
#include "propagators/expr/times.h"
#include "translate/builder_fixture.h"

namespace morvane::worker {
namespace {

using test::buildPattern;
using test::descriptorOf;
using test::PatternSource;

// One expectation per pattern: its id, the payload word roles of its node, and the post function
// and demon expected for its root and for its own enforcement.
struct Row {
  PatternId id;
  const char* words;  // the node's payload words by role, then `f` per flag byte
  // Null when the pattern has no root, which the test requires to match the descriptor's open
  // flag.
  ExprPostFn rootPost;
  CallbackFn rootDemon;
  // Null unless the node itself is posted as a constraint.
  ExprPostFn enforcePost;
  CallbackFn enforceDemon;
};

// K::postPropagate followed by S and its demon; for boolean and range kinds also K::postEnforce
// followed by S; constraint-only patterns have the enforce pair alone.
#define LEAF(id, K, w) {id, w, K::postPropagate, K::propagate, nullptr, nullptr}
// Only the presence leaf also posts as a constraint, so it alone carries an enforce pair among the
// leaves.
#define LEAF_ENFORCE(id, K, w) {id, w, K::postPropagate, K::propagate, K::postEnforce, K::enforce}
// S is pasted onto the method names, so ROOT(12, Plus_PR_PR, VarVar, ...) names
// Plus_PR_PR::postPropagateVarVar and Plus_PR_PR::propagateVarVar.
#define ROOT(id, K, S, w) {id, w, K::postPropagate##S, K::propagate##S, nullptr, nullptr}
#define BOOL(id, K, S, w) \
  {id, w, K::postPropagate##S, K::propagate##S, K::postEnforce##S, K::enforce##S}
// For open patterns: no root pair, only the enforce pair of the pattern itself.
#define ENFORCE(id, K, S, w) {id, w, nullptr, nullptr, K::postEnforce##S, K::enforce##S}

// The word roles are numbered per letter in build order: c constants, x variables, a attributes, p
// presences, d defaults, k divisors, lo and hi a range, and f one flag byte each. For example, "x1
// x2 f" for 34 is two variable words and one flag byte. Rows such as 80 "x2 x1" list the
// second-built variable's word first.
const Row kRows[] = {
    LEAF(0, IntAdaptor, "c1"),
    LEAF(1, IntVarAdaptor, "x1"),
    LEAF(2, IntervalVarAttributeAdaptor, "a1"),
    LEAF_ENFORCE(3, PresenceAdaptor, "p1"),
    ROOT(8, Guard_OR_C, Var, "x1 d1"),
    ROOT(10, Guard_OR_C, Attr, "a1 d1"),
    ROOT(12, Plus_PR_PR, VarVar, "x1 x2"),
    ROOT(14, Plus_PR_PR, ConstVar, "c1 x1"),
    ROOT(16, Plus_PR_PR, VarAttr, "x1 a1"),
    ROOT(18, Plus_PR_PR, VarPres, "x1 p1"),
    ROOT(20, Plus_PR_PR, ConstAttr, "c1 a1"),
    ROOT(22, Plus_PR_PR, AttrAttr, "a1 a2"),
    ROOT(24, Plus_PR_PR, AttrPres, "a1 p1"),
    ROOT(26, Plus_PR_PR, ConstPres, "c1 p1"),
    ROOT(28, Plus_PR_PR, PresPres, "p1 p2"),
    ROOT(30, Plus_PR_OR, ConstVar, "c1 x1"),
    ROOT(32, Plus_PR_OR, ConstAttr, "c1 a1"),
    ROOT(34, Plus_OR_OR, VarVar, "x1 x2 f"),
    ROOT(36, Plus_PR_OR, VarVar, "x1 x2"),
    ROOT(38, Plus_OR_OR, AttrAttr, "a1 a2 f"),
    ROOT(40, Plus_OR_OR, VarAttr, "x1 a1 f"),
    ROOT(42, Plus_PR_OR, VarAttr, "x1 a1"),
    ROOT(44, Plus_PR_OR, PresVar, "p1 x1"),
    ROOT(46, Plus_PR_OR, PresAttr, "p1 a1"),
    ROOT(48, Minus_PR_PR, VarVar, "x1 x2"),
    ROOT(50, Minus_PR_PR, ConstVar, "c1 x1"),
    ROOT(52, Minus_PR_PR, ConstAttr, "c1 a1"),
    ROOT(54, Minus_PR_PR, ConstPres, "c1 p1"),
    ROOT(56, Minus_PR_PR, VarAttr, "x1 a1"),
    ROOT(58, Minus_PR_PR, VarPres, "x1 p1"),
    ROOT(60, Minus_PR_PR, AttrVar, "a1 x1"),
    ROOT(62, Minus_PR_PR, AttrAttr, "a1 a2"),
    ROOT(64, Minus_PR_PR, AttrPres, "a1 p1"),
    ROOT(66, Minus_PR_PR, PresVar, "p1 x1"),
    ROOT(68, Minus_PR_PR, PresAttr, "p1 a1"),
    ROOT(70, Minus_PR_PR, PresPres, "p1 p2"),
    ROOT(72, Minus_PR_OR, ConstVar, "c1 x1"),
    ROOT(74, Minus_PR_OR, ConstAttr, "c1 a1"),
    ROOT(76, Minus_OR_OR, VarVar, "x1 x2 f"),
    ROOT(78, Minus_PR_OR, VarVar, "x1 x2"),
    ROOT(80, Minus_OR_PR, VarVar, "x2 x1"),
    ROOT(82, Minus_OR_OR, VarAttr, "x1 a1 f"),
    ROOT(84, Minus_OR_PR, VarPres, "p1 x1"),
    ROOT(86, Minus_OR_OR, AttrVar, "a1 x1 f"),
    ROOT(88, Minus_OR_OR, AttrAttr, "a1 a2 f"),
    ROOT(90, Minus_OR_PR, AttrPres, "p1 a1"),
    ROOT(92, Minus_PR_OR, PresVar, "p1 x1"),
    ROOT(94, Minus_PR_OR, PresAttr, "p1 a1"),
    ROOT(96, Max_PR_PR, VarVar, "x1 x2"),
    ROOT(98, Max_PR_PR, ConstVar, "c1 x1"),
    ROOT(100, Max_PR_PR, VarAttr, "x1 a1"),
    ROOT(102, Max_PR_PR, VarPres, "x1 p1"),
    ROOT(104, Max_PR_PR, ConstAttr, "c1 a1"),
    ROOT(106, Max_PR_PR, AttrAttr, "a1 a2"),
    ROOT(108, Max_PR_PR, PresPres, "p1 p2"),
    ROOT(110, Max_PR_OR, ConstVar, "c1 x1"),
    ROOT(112, Max_PR_OR, ConstAttr, "c1 a1"),
    ROOT(114, Max_OR_OR, VarVar, "x1 x2 f"),
    ROOT(116, Max_PR_OR, VarVar, "x1 x2"),
    ROOT(118, Max_OR_OR, AttrAttr, "a1 a2 f"),
    ROOT(120, Max_PR_OR, AttrAttr, "a1 a2"),
    ROOT(122, Max_OR_OR, VarAttr, "x1 a1 f"),
    ROOT(124, Max_PR_OR, PresVar, "p1 x1"),
    ROOT(126, Min_PR_PR, VarVar, "x1 x2"),
    ROOT(128, Min_PR_PR, ConstVar, "c1 x1"),
    ROOT(130, Min_PR_PR, VarAttr, "x1 a1"),
    ROOT(132, Min_PR_PR, VarPres, "x1 p1"),
    ROOT(134, Min_PR_PR, ConstAttr, "c1 a1"),
    ROOT(136, Min_PR_PR, AttrAttr, "a1 a2"),
    ROOT(138, Min_PR_PR, PresPres, "p1 p2"),
    ROOT(140, Min_PR_OR, ConstVar, "c1 x1"),
    ROOT(142, Min_PR_OR, ConstAttr, "c1 a1"),
    ROOT(144, Min_OR_OR, VarVar, "x1 x2 f"),
    ROOT(146, Min_PR_OR, VarVar, "x1 x2"),
    ROOT(148, Min_OR_OR, AttrAttr, "a1 a2 f"),
    ROOT(150, Min_PR_OR, AttrAttr, "a1 a2"),
    ROOT(152, Min_OR_OR, VarAttr, "x1 a1 f"),
    ROOT(154, Min_PR_OR, PresVar, "p1 x1"),
    BOOL(156, InRange_PR, Var, "x1 lo hi"),
    BOOL(158, InRange_PR, Attr, "a1 lo hi"),
    BOOL(160, InRange_PR, Pres, "p1 lo hi"),
    BOOL(162, InRange_OR, Var, "x1 lo hi"),
    BOOL(164, InRange_OR, Attr, "a1 lo hi"),
    BOOL(166, NotInRange_PR, Var, "x1 lo hi"),
    BOOL(168, NotInRange_PR, Attr, "a1 lo hi"),
    BOOL(170, NotInRange_PR, Pres, "p1 lo hi"),
    BOOL(172, NotInRange_OR, Var, "x1 lo hi"),
    BOOL(174, NotInRange_OR, Attr, "a1 lo hi"),
    ROOT(176, Times_C_PR, ConstVar, "c1 x1"),
    ROOT(178, Times_C_PR, ConstAttr, "c1 a1"),
    ROOT(180, Times_C_PR, ConstPres, "c1 p1"),
    ROOT(182, Times_C_OR, ConstVar, "c1 x1"),
    ROOT(184, Times_C_OR, ConstAttr, "c1 a1"),
    ROOT(186, Times_PB_PR, VarVar, "x1 x2"),
    ROOT(188, Times_PB_PR, PresVar, "p1 x1"),
    ROOT(190, Times_OB_OR, VarVar, "x1 x2 f"),
    ROOT(192, Times_PB_OR, VarVar, "x1 x2"),
    ROOT(194, Times_OB_PR, VarVar, "x2 x1"),
    ROOT(196, Times_PB_OR, PresVar, "p1 x1"),
    ROOT(198, TimesZero_OR, Var, "x1"),
    ROOT(200, TimesZero_OR, Attr, "a1"),
    ROOT(202, Times_PR_PR, VarVar, "x1 x2 f"),
    ROOT(204, Times_PR_OR, VarVar, "x1 x2 f"),
    ROOT(206, Times_OR_OR, VarVar, "x1 x2 f f"),
    ROOT(208, Div_PR_C, Var, "x1 k1"),
    ROOT(210, Div_PR_C, Attr, "a1 k1"),
    ROOT(212, Div_OR_C, Var, "x1 k1"),
    ROOT(214, Div_OR_C, Attr, "a1 k1"),
    ROOT(216, Div_PR_PR, VarVar, "x1 x2"),
    ROOT(218, Div_PR_PR, ConstVar, "c1 x1"),
    ROOT(220, Div_PR_OR, VarVar, "x1 x2"),
    ROOT(222, Div_OR_PR, VarVar, "x2 x1"),
    ROOT(224, Div_OR_OR, VarVar, "x1 x2 f"),
    ROOT(226, Div_PR_OR, ConstVar, "c1 x1"),
    ROOT(228, Abs_PR, Var, "x1"),
    ROOT(230, Abs_PR, Attr, "a1"),
    ROOT(232, Abs_OR, Var, "x1"),
    ROOT(234, Abs_OR, Attr, "a1"),
    BOOL(244, Not_PB, Var, "x1"),
    BOOL(246, Not_OB, Var, "x1"),
    BOOL(248, Not_PB, Pres, "p1"),
    BOOL(250, And_PB_PB, VarVar, "x1 x2"),
    BOOL(252, And_PB_PB, PresPres, "p1 p2"),
    BOOL(254, And_PB_PB, PresVar, "p1 x1"),
    BOOL(256, And_PB_OB, VarVar, "x1 x2"),
    BOOL(258, And_PB_OB, PresVar, "p1 x1"),
    BOOL(260, And_OB_OB, VarVar, "x1 x2 f"),
    BOOL(262, And_PB_PB, ConstVar, "c1 x1"),
    BOOL(264, And_PB_OB, ConstVar, "c1 x1"),
    BOOL(266, Or_PB_PB, VarVar, "x1 x2"),
    BOOL(268, Or_PB_PB, PresPres, "p1 p2"),
    BOOL(270, Or_PB_PB, PresVar, "p1 x1"),
    BOOL(272, Or_PB_OB, VarVar, "x1 x2"),
    BOOL(274, Or_PB_OB, PresVar, "p1 x1"),
    BOOL(276, Or_OB_OB, VarVar, "x1 x2 f"),
    BOOL(278, Or_PB_PB, ConstVar, "c1 x1"),
    BOOL(280, Or_PB_OB, ConstVar, "c1 x1"),
    BOOL(282, Eq_PB_PB, VarVar, "x1 x2"),
    BOOL(284, Eq_PB_PB, PresPres, "p1 p2"),
    BOOL(286, Eq_PB_PB, PresVar, "p1 x1"),
    BOOL(288, Eq_PB_OB, VarVar, "x1 x2"),
    BOOL(290, Eq_PB_OB, PresVar, "p1 x1"),
    BOOL(292, Eq_OB_OB, VarVar, "x1 x2 f"),
    BOOL(294, Eq_PB_PB, ConstVar, "c1 x1"),
    BOOL(296, Eq_PB_OB, ConstVar, "c1 x1"),
    BOOL(298, Ne_PB_PB, VarVar, "x1 x2"),
    BOOL(300, Ne_PB_PB, PresPres, "p1 p2"),
    BOOL(302, Ne_PB_PB, PresVar, "p1 x1"),
    BOOL(304, Ne_PB_OB, VarVar, "x1 x2"),
    BOOL(306, Ne_PB_OB, PresVar, "p1 x1"),
    BOOL(308, Ne_OB_OB, VarVar, "x1 x2 f"),
    BOOL(310, Ne_PB_PB, ConstVar, "c1 x1"),
    BOOL(312, Ne_PB_OB, ConstVar, "c1 x1"),
    BOOL(314, Nand_PB_PB, VarVar, "x1 x2"),
    BOOL(316, Nand_PB_PB, PresPres, "p1 p2"),
    BOOL(318, Nand_PB_PB, PresVar, "p1 x1"),
    BOOL(320, Nand_PB_OB, VarVar, "x1 x2"),
    BOOL(322, Nand_PB_OB, PresVar, "p1 x1"),
    BOOL(324, Nand_OB_OB, VarVar, "x1 x2 f"),
    BOOL(326, Nand_PB_PB, ConstVar, "c1 x1"),
    BOOL(328, Nand_PB_OB, ConstVar, "c1 x1"),
    BOOL(330, Implies_PB_PB, VarVar, "x1 x2"),
    BOOL(332, Implies_PB_PB, PresPres, "p1 p2"),
    BOOL(334, Implies_PB_PB, PresVar, "p1 x1"),
    BOOL(336, Implies_PB_OB, VarVar, "x1 x2"),
    BOOL(338, Implies_PB_OB, PresVar, "p1 x1"),
    BOOL(340, Implies_OB_PB, VarVar, "x2 x1"),
    BOOL(342, Implies_OB_PB, VarPres, "p1 x1"),
    BOOL(344, Implies_OB_OB, VarVar, "x1 x2 f"),
    BOOL(346, Implies_PB_PB, ConstVar, "c1 x1"),
    BOOL(348, Implies_PB_OB, ConstVar, "c1 x1"),
    BOOL(350, Implies_OB_PB, VarConst, "c1 x1"),
    ROOT(352, Plus_PR_PR, MinusConstVarDivAttr, "c1 x1 a1 k1"),
    ROOT(354, Minus_PR_PR, ConstDivVar, "c1 x1 k1"),
    ROOT(356, Div_PR_C, PlusConstAttr, "c1 a1 k1"),
    BOOL(358, InRange_PR, PlusMinusConstVarDivAttr, "c1 x1 a1 k1 lo hi"),
    ROOT(360, Minus_PR_PR, ConstDivPlusConstAttr, "c1 c2 a1 k1"),
    ROOT(362, Plus_PR_PR, MinusConstDivPlusConstAttrDivAttr, "c1 c2 a1 k1 a2 k2"),
    BOOL(364, InRange_PR, PlusVarVar, "x1 x2 lo hi"),
    ENFORCE(366, InRange_PR, PlusMinusConstDivPlusConstAttrDivAttr, "c1 c2 a1 k1 a2 k2 lo hi"),
    ROOT(367, Abs_PR, MinusAttrAttr, "a1 a2"),
    ROOT(369, Max_PR_PR, PlusConstAttrConst, "c1 a1 c2"),
    ROOT(371, Times_C_PR, ConstMaxPlusConstAttrConst, "c1 c2 a1 c3"),
    ROOT(373, Plus_PR_PR, TimesConstAttrConst, "c1 a1 c2"),
    ROOT(375, Max_PR_PR, PlusConstVarConst, "c1 x1 c2"),
    ROOT(377, Max_PR_PR, ConstPlusTimesConstAttrConst, "c1 c2 a1 c3"),
    ROOT(379, Times_PR_PR, TimesVarVarVar, "x1 x2 x3 f f"),
    ROOT(381, Minus_PR_PR, VarAbsVar, "x1 x2"),
    ROOT(383, Times_C_PR, ConstAbsVar, "c1 x1"),
    ROOT(385, Abs_PR, MinusVarVar, "x1 x2"),
    ROOT(387, Minus_PR_PR, PlusVarVarAbsVar, "x1 x2 x3"),
    ROOT(389, Minus_PR_PR, VarTimesVarVar, "x1 x2 x3 f"),
    ENFORCE(391, InRange_PR, MinusVarAbsVar, "x1 x2 lo hi"),
    ENFORCE(392, InRange_PR, MinusPlusVarVarAbsVar, "x1 x2 x3 lo hi"),
    ENFORCE(393, InRange_PR, MinusVarVar, "x1 x2 lo hi"),
    ENFORCE(394, InRange_PR, MinusVarTimesVarVar, "x1 x2 x3 lo hi f"),
};

#undef LEAF
#undef LEAF_ENFORCE
#undef ROOT
#undef BOOL
#undef ENFORCE

// Splits on whitespace; the row strings use single spaces, but any run of spaces would also do.
std::vector<std::string> tokens(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

class PatternDescriptorTest : public testing::BuilderFixture {
protected:
  // One build over fresh variables: the word each role token stands for, and the flag bytes
  // handed out in preorder (1, 0, 1, ... so that an order mix-up shows).
  struct Scope {
    // Maps each role token, such as "x1" or "lo", to the word expected for it; r is added for a
    // root's result.
    std::map<std::string, uint32_t> words;
    // Counts the tokens issued for each role letter, used to number them.
    std::map<char, unsigned> counts;
    // The flag bytes in the order they were handed out.
    std::vector<uint8_t> flags;
    // Numbers each letter from 1: the first 'x' is "x1", the second "x2".
    std::string name(char role) { return std::string(1, role) + std::to_string(++counts[role]); }
  };

  // The lambdas hold s by reference, so the Scope must outlive the build that uses this source.
  PatternSource sourceFor(Scope& s) {
    PatternSource src;
    src.leaf = [this, &s](PatternId leaf) -> const ExprNode* {
      switch (leaf) {
        case kConstLeaf: {
          const std::string n = s.name('c');
          // The n-th constant is -100 - n, so c1 is -101 and c2 is -102; its word is that value's
          // 32-bit pattern.
          const int32_t c = -100 - int32_t(s.counts['c']);
          s.words[n] = uint32_t(c);
          return b().intConstant(c);
        }
        case kVarLeaf: {
          // Each variable leaf is a fresh IntVar, so a pattern's variables are distinct and their
          // chains hold only this build's records.
          IntVar* x = w().createIntVar(w().nextIntId_++, true, 0, 1, nullptr);
          s.words[s.name('x')] = w().refOf(x);
          return b().intVar(x);
        }
        case kAttrLeaf: {
          const std::string n = s.name('a');
          // Attribute indices cycle 0, 1, 2 over a1, a2, a3, each on a fresh interval. The
          // expected word is whatever the leaf node stores first.
          const uint32_t attr = (s.counts['a'] - 1) % 3;
          const ExprNode* leafNode = b().attributeOf(interval(), attr);
          s.words[n] = leafNode->words()[0];
          return leafNode;
        }
        default: {
          const ExprNode* leafNode = b().presenceOf(interval());
          s.words[s.name('p')] = leafNode->words()[0];
          return leafNode;
        }
      }
    };
    // Fixed data values: each default is -31, the n-th divisor is -2 - n (k1 is -3, k2 is -4), lo
    // is -17 and hi is -13. lo and hi are not numbered because the shapes have one range at most.
    src.data = [&s](char role) -> int32_t {
      int32_t v = 0;
      std::string n;
      switch (role) {
        case 'd':
          n = s.name('d');
          v = -31;
          break;
        case 'k':
          n = s.name('k');
          v = -2 - int32_t(s.counts['k']);
          break;
        case 'l':
          n = "lo";
          v = -17;
          break;
        default:
          n = "hi";
          v = -13;
          break;
      }
      s.words[n] = uint32_t(v);
      return v;
    };
    src.flag = [&s]() -> uint8_t {
      // Hands out 1, 0, 1, 0 by count, so two flags swapped in order would not match.
      s.flags.push_back(s.flags.size() % 2 == 0 ? 1 : 0);
      return s.flags.back();
    };
    return src;
  }

  IntervalVar* interval() {
    return w().createIntervalVar(w().nextIntervalId_++, Present, 0, 1, 0, 2, 0, 1, nullptr);
  }

  // The expected words and flag bytes of `row`, with r first for a root.
  void expected(const Row& row, Scope& s, bool withResult, std::vector<uint32_t>& words,
                std::vector<uint8_t>& flags, std::vector<std::string>& roles) {
    // A root's record starts with r, followed by the row's roles.
    roles = tokens(row.words);
    if (withResult) roles.insert(roles.begin(), "r");
    words.clear();
    flags.clear();
    // f tokens carry no word. Any other token must have been produced by the build, or the helper
    // stops with a failure that names it.
    for (const std::string& t : roles) {
      if (t == "f") continue;
      ASSERT_TRUE(s.words.count(t)) << "pattern " << row.id << ": no operand for " << t;
      words.push_back(s.words[t]);
    }
    // The number of f tokens must equal the flag bytes handed out. For example, 379's "x1 x2 x3 f
    // f" gives 3 words and 2 flags, and 4 words with r in front.
    const size_t nFlags = roles.size() - words.size();
    ASSERT_EQ(nFlags, s.flags.size()) << "pattern " << row.id << ": flag bytes handed out";
    flags = s.flags;
  }

  void expectNodeLayout(const Row& row, const ExprNode* node, const std::vector<uint32_t>& words,
                        const std::vector<uint8_t>& flags) {
    SCOPED_TRACE("pattern " + std::to_string(row.id));
    // The flag bytes start right after the words, at 4 bytes per word. For example, "r x1 x2 f"
    // gives extraOffset 12.
    ASSERT_EQ(node->extraOffset, 4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(node->words()[i], words[i]) << "word " << i;
    // With no flags, the byte right after the words must still read 0.
    if (flags.empty()) {
      EXPECT_EQ(node->extraBytes()[0], 0);
    }
    for (size_t i = 0; i < flags.size(); ++i) {
      EXPECT_EQ(node->extraBytes()[i], flags[i]) << "flag byte " << i;
    }
  }

  // The addresses the trail saved since `mark`, oldest first (entries end with their address,
  // tagged with the count of words saved; within one chunk here).
  std::vector<const void*> savedSince(TrailMark mark) {
    // Walks the trail backward from its end down to the mark's offset in the current chunk. The
    // last two words of each entry hold the saved address, tagged in its low two bits. A tag below
    // 2 means a 4-word entry, otherwise a 6-word one. Inserting at the front yields oldest first.
    const Trail& t = w().trail_;
    std::vector<const void*> out;
    EXPECT_GE(mark, t.base) << "the trail moved to another chunk";
    for (uint64_t end = t.length; end > mark - t.base;) {
      uint64_t tagged;
      std::memcpy(&tagged, t.words + end - 2, 8);
      out.insert(out.begin(), reinterpret_cast<const void*>(tagged & ~uint64_t(3)));
      end -= (tagged & 3) < 2 ? 4 : 6;
    }
    return out;
  }

  // Every variable named by the record's reference words holds one copy per occurrence: demon,
  // words, flag bytes and size as expected; the variables got their copies in word order (each
  // first copy links the variable's chain head, saved on the trail since `mark`).
  void expectRecords(const Row& row, CallbackFn demon, const std::vector<std::string>& roles,
                     const std::vector<uint32_t>& words, const std::vector<uint8_t>& flags,
                     TrailMark mark) {
    SCOPED_TRACE("pattern " + std::to_string(row.id) + " record " + row.words);
    // Record size: 12 bytes plus 4 per word plus 1 per flag byte, rounded up to a multiple of 8.
    // For example, "r x1 x2 f" gives 12 + 12 + 1 = 25, rounded to 32.
    const uint32_t size = uint32_t((12 + 4 * words.size() + flags.size() + 7) / 8 * 8);
    // For each variable header: how many words name it, and its callback page slot.
    std::map<VarHeader*, std::pair<unsigned, uint32_t*>> vars;  // occurrences and page slot
    std::vector<const void*> heads;                              // in word order
    size_t wi = 0;
    for (const std::string& t : roles) {
      if (t == "f") continue;
      const uint32_t word = words[wi++];
      const char role = t[0];
      // r and x words name int variables and a words name interval variables. A p word names an
      // int variable when odd and an interval variable when even. Constant and data words name
      // none and are skipped.
      const bool intVar = role == 'r' || role == 'x' || (role == 'p' && (word & 1));
      const bool itvVar = role == 'a' || (role == 'p' && !(word & 1));
      if (intVar) {
        IntVar* v = w().intVarAt(word);
        // Records each variable's chain head once, in the order its first word appears.
        if (!vars.count(&v->header)) heads.push_back(&v->header.firstCallback);
        auto& e = vars[&v->header];
        ++e.first;
        e.second = &w().intCallbackPages_[v->header.index];
      } else if (itvVar) {
        IntervalVar* v = w().intervalVarAt(word);
        if (!vars.count(&v->header)) heads.push_back(&v->header.firstCallback);
        auto& e = vars[&v->header];
        ++e.first;
        e.second = &w().intervalCallbackPages_[v->header.index];
      }
    }
    EXPECT_FALSE(vars.empty());
    std::vector<const void*> attached;
    // Keeps only the saved addresses that are these heads. Matching heads then shows the first
    // attachments came in word order, e.g. r before x1 before x2.
    for (const void* a : savedSince(mark)) {
      if (std::find(heads.begin(), heads.end(), a) != heads.end()) attached.push_back(a);
    }
    EXPECT_EQ(attached, heads) << "order of attachment";
    for (auto& [header, use] : vars) {
      unsigned n = 0;
      // Each record on the chain must carry the demon, all the words and the flag bytes after
      // them, and the chain length must equal the variable's occurrences.
      for (uint32_t off = header->firstCallback; off != kNoCallback;
           off = w().callbackAllocator_.at<VarCallback>(off)->next, ++n) {
        auto* rec = w().callbackAllocator_.at<ExprCallback>(off);
        EXPECT_EQ(rec->function, demon);
        for (size_t i = 0; i < words.size(); ++i) {
          EXPECT_EQ(rec->words[i], words[i]) << "word " << i;
        }
        for (size_t i = 0; i < flags.size(); ++i) {
          EXPECT_EQ(rec->bytesAfter(unsigned(words.size()))[i], flags[i]) << "flag byte " << i;
        }
      }
      EXPECT_EQ(n, use.first) << "copies on one variable";
      // The slot with its mark bits cleared gives the block offset. used must equal the header
      // plus one record per occurrence, so the page holds nothing else; this relies on every
      // variable being fresh.
      auto* page =
          w().callbackAllocator_.at<CallbackBlock>(*use.second & ~CallbackBlock::kSlotMarkBits);
      EXPECT_EQ(page->used, CallbackBlock::kHeaderSize + use.first * size) << "record size";
    }
  }
};

TEST_F(PatternDescriptorTest, EveryPatternBuildsItsNodeItsRootAndTheirRecords) {
  std::set<PatternId> covered;
  for (const Row& row : kRows) {
    covered.insert(row.id);
    const PatternDescriptor& d = descriptorOf(row.id);
    // A pattern is open exactly when its row has no root post.
    EXPECT_EQ(d.rootPost, row.rootPost) << "pattern " << row.id;
    EXPECT_EQ(d.open, row.rootPost == nullptr) << "pattern " << row.id;

    // The node itself, posted when it is a constraint.
    if (row.id > kPresLeaf || row.enforcePost) {
      Scope s;
      const ExprNode* node = buildPattern(b(), row.id, sourceFor(s));
      ASSERT_NE(node, nullptr);
      std::vector<uint32_t> words;
      std::vector<uint8_t> flags;
      std::vector<std::string> roles;
      expected(row, s, false, words, flags, roles);
      // Only nodes that post as constraints carry a post function; the presence leaf's is its
      // enforce post.
      EXPECT_EQ(node->post, row.id == kPresLeaf || row.enforcePost ? row.enforcePost : nullptr)
          << "pattern " << row.id;
      if (row.id > kPresLeaf) {
        // Enforcing patterns yield boolean values and the rest integer ones; this is checked only
        // above the leaves.
        EXPECT_EQ(node->valueClass, row.enforcePost ? ExprNode::kBoolValue : ExprNode::kIntValue)
            << "pattern " << row.id;
        expectNodeLayout(row, node, words, flags);
      }
      if (row.enforcePost) {
        // Marking before posting limits savedSince to this posting's attachments.
        const TrailMark mark = w().trail_.mark();
        b().post(node);
        expectRecords(row, row.enforceDemon, roles, words, flags, mark);
      }
    }

    // Its root over a fresh result variable.
    if (row.rootPost) {
      Scope s;
      // A second build over fresh variables, so the root's records do not share chains with the
      // node's records posted above.
      const ExprNode* x = buildPattern(b(), row.id, sourceFor(s));
      IntVar* r = w().createIntVar(w().nextIntId_++, false, -1000, 1000, nullptr);
      s.words["r"] = w().refOf(r);
      // Root emitters are binary, with the result first and the pattern's node second, and take no
      // flag bytes from the caller.
      ExprNode* root = d.rootEmitter.binary()(b().intVar(r), x, nullptr, &b());
      std::vector<uint32_t> words;
      std::vector<uint8_t> flags;
      std::vector<std::string> roles;
      expected(row, s, true, words, flags, roles);
      // The descriptor's root flag count must equal the f tokens in its row.
      EXPECT_EQ(d.rootFlagBytes, flags.size()) << "pattern " << row.id;
      EXPECT_EQ(root->post, row.rootPost) << "pattern " << row.id;
      // Root emitters leave the pattern id unset; buildPattern sets it only on pattern nodes.
      EXPECT_EQ(root->patternId, kNoPattern);
      EXPECT_EQ(root->min, 0);
      EXPECT_EQ(root->max, 1);
      EXPECT_EQ(root->presence, Present);
      EXPECT_EQ(root->valueClass, ExprNode::kRootValue);
      EXPECT_EQ(root->knownPresent, 0);
      expectNodeLayout(row, root, words, flags);
      const TrailMark mark = w().trail_.mark();
      b().post(root);
      expectRecords(row, row.rootDemon, roles, words, flags, mark);
    }
  }
  // Every pattern id but the n-ary ones has its row.
  for (const PatternDescriptor& d : patternDescriptors()) {
    if (d.kind == ExprKind::SumR || d.kind == ExprKind::NaryMaxR || d.kind == ExprKind::NaryMinR) {
      continue;
    }
    EXPECT_TRUE(covered.count(d.id)) << "no row for pattern " << d.id;
  }
}

// r == x + x: the variable read twice holds two copies.
TEST_F(PatternDescriptorTest, AVariableReadTwiceHoldsTwoCopies) {
  IntVar* x = w().createIntVar(w().nextIntId_++, true, 0, 5, nullptr);
  IntVar* r = w().createIntVar(w().nextIntId_++, true, 0, 10, nullptr);
  const ExprNode* leaf = b().intVar(x);
  const PatternDescriptor& plus = descriptorOf(12);
  // The same leaf is passed as both operands, so x is read twice.
  ExprNode* sum = plus.emitter.binary()(leaf, leaf, nullptr, &b());
  // Set by hand, as buildPattern would do after emitting.
  sum->patternId = plus.id;
  const TrailMark mark = w().trail_.mark();
  b().post(plus.rootEmitter.binary()(b().intVar(r), sum, nullptr, &b()));
  Scope s;
  // x1 and x2 both map to x's reference, so expectRecords counts two occurrences on x and lists
  // x's head only once after r's. With three words and no flags each record is (12 + 12 + 7) / 8 *
  // 8 = 24 bytes, so x's page must use its header plus 48.
  s.words = {{"r", w().refOf(r)}, {"x1", w().refOf(x)}, {"x2", w().refOf(x)}};
  // Id 13 is pattern 12's root; here it only labels the failure messages.
  const Row row{13, "x1 x2", Plus_PR_PR::postPropagateVarVar, Plus_PR_PR::propagateVarVar, nullptr,
                nullptr};
  std::vector<uint32_t> words;
  std::vector<uint8_t> flags;
  std::vector<std::string> roles;
  expected(row, s, true, words, flags, roles);
  expectRecords(row, Plus_PR_PR::propagateVarVar, roles, words, flags, mark);
}

// Registering the descriptors by the group rule (the leaves and their roots, then each pattern
// followed by its root) refuses nothing and gives every pattern the id it states, its root the
// next one: 395 entries.
TEST(PatternCatalogueTest, RegistrationInOrderGivesTheStatedIds) {
  const auto ds = patternDescriptors();
  // 204 descriptors: the 4 leaves and the 200 listed patterns.
  ASSERT_EQ(ds.size(), 204u);
  PatternTable t;
  for (PatternId leaf = 0; leaf <= kPresLeaf; ++leaf) {
    ASSERT_EQ(ds[leaf].id, leaf);
    EXPECT_FALSE(ds[leaf].emitter);
    t.registerPattern(uint32_t(ds[leaf].kind), kNoPattern, ds[leaf].emitter);
  }
  // The leaves' roots are registered only after all four leaves, which is how they take ids 4 to
  // 7.
  for (PatternId leaf = 0; leaf <= kPresLeaf; ++leaf) {
    t.registerRoot(leaf, ds[leaf].rootEmitter);
    // After its root is registered, a leaf's entry has its flags cleared, as each rooted pattern's
    // are below; open patterns keep theirs.
    t.findOrInsert({uint32_t(leaf), kNoPattern, kNoPattern}).flags = 0;
  }
  for (size_t i = 4; i < ds.size(); ++i) {
    const PatternDescriptor& d = ds[i];
    // registerPattern returns null when it refuses a key; the new entry's id must be the one the
    // descriptor states.
    PatternEntry* e = t.registerPattern(uint32_t(d.kind), d.first, d.second, d.emitter);
    ASSERT_NE(e, nullptr) << "pattern " << d.id << " refused";
    EXPECT_EQ(e->id, d.id);
    EXPECT_TRUE(d.emitter) << "pattern " << d.id;
    EXPECT_EQ(bool(d.rootEmitter), !d.open) << "pattern " << d.id;
    if (d.open) continue;
    // Registering the root right after its pattern gives it the next id, d.id + 1.
    t.registerRoot(d.id, d.rootEmitter);
    e->flags = 0;
    const PatternEntry* root =
        t.find({uint32_t(ExprKind::Identity_OR_OR), kVarLeaf, d.id});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id, d.id + 1);
  }
  EXPECT_EQ(t.size(), 395u);
}

}  // namespace
}  // namespace morvane::worker
