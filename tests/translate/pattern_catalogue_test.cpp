// The catalogue the builder fills its table with, against the list of patterns written out here
// as shapes in id order: every id, key, open flag and root, the emitters the entries hold, and the
// fused chains the lookups reach through the ids of their parts.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/worker.h"
#include "translate/builder_fixture.h"
#include "translate/pattern_descriptors.h"

namespace morvane::worker {
namespace {

// Every pattern but the leaves and the roots, id first, its shape with the operand patterns
// spelled out (Const, Var, Attr, Pres the leaves), "(open)" for a pattern without a root.
const char* const kCatalogue[] = {
    "8 Guard_OR_C(Var)",
    "10 Guard_OR_C(Attr)",
    "12 Plus_PR_PR(Var, Var)",
    "14 Plus_PR_PR(Const, Var)",
    "16 Plus_PR_PR(Var, Attr)",
    "18 Plus_PR_PR(Var, Pres)",
    "20 Plus_PR_PR(Const, Attr)",
    "22 Plus_PR_PR(Attr, Attr)",
    "24 Plus_PR_PR(Attr, Pres)",
    "26 Plus_PR_PR(Const, Pres)",
    "28 Plus_PR_PR(Pres, Pres)",
    "30 Plus_PR_OR(Const, Var)",
    "32 Plus_PR_OR(Const, Attr)",
    "34 Plus_OR_OR(Var, Var)",
    "36 Plus_PR_OR(Var, Var)",
    "38 Plus_OR_OR(Attr, Attr)",
    "40 Plus_OR_OR(Var, Attr)",
    "42 Plus_PR_OR(Var, Attr)",
    "44 Plus_PR_OR(Pres, Var)",
    "46 Plus_PR_OR(Pres, Attr)",
    "48 Minus_PR_PR(Var, Var)",
    "50 Minus_PR_PR(Const, Var)",
    "52 Minus_PR_PR(Const, Attr)",
    "54 Minus_PR_PR(Const, Pres)",
    "56 Minus_PR_PR(Var, Attr)",
    "58 Minus_PR_PR(Var, Pres)",
    "60 Minus_PR_PR(Attr, Var)",
    "62 Minus_PR_PR(Attr, Attr)",
    "64 Minus_PR_PR(Attr, Pres)",
    "66 Minus_PR_PR(Pres, Var)",
    "68 Minus_PR_PR(Pres, Attr)",
    "70 Minus_PR_PR(Pres, Pres)",
    "72 Minus_PR_OR(Const, Var)",
    "74 Minus_PR_OR(Const, Attr)",
    "76 Minus_OR_OR(Var, Var)",
    "78 Minus_PR_OR(Var, Var)",
    "80 Minus_OR_PR(Var, Var)",
    "82 Minus_OR_OR(Var, Attr)",
    "84 Minus_OR_PR(Var, Pres)",
    "86 Minus_OR_OR(Attr, Var)",
    "88 Minus_OR_OR(Attr, Attr)",
    "90 Minus_OR_PR(Attr, Pres)",
    "92 Minus_PR_OR(Pres, Var)",
    "94 Minus_PR_OR(Pres, Attr)",
    "96 Max_PR_PR(Var, Var)",
    "98 Max_PR_PR(Const, Var)",
    "100 Max_PR_PR(Var, Attr)",
    "102 Max_PR_PR(Var, Pres)",
    "104 Max_PR_PR(Const, Attr)",
    "106 Max_PR_PR(Attr, Attr)",
    "108 Max_PR_PR(Pres, Pres)",
    "110 Max_PR_OR(Const, Var)",
    "112 Max_PR_OR(Const, Attr)",
    "114 Max_OR_OR(Var, Var)",
    "116 Max_PR_OR(Var, Var)",
    "118 Max_OR_OR(Attr, Attr)",
    "120 Max_PR_OR(Attr, Attr)",
    "122 Max_OR_OR(Var, Attr)",
    "124 Max_PR_OR(Pres, Var)",
    "126 Min_PR_PR(Var, Var)",
    "128 Min_PR_PR(Const, Var)",
    "130 Min_PR_PR(Var, Attr)",
    "132 Min_PR_PR(Var, Pres)",
    "134 Min_PR_PR(Const, Attr)",
    "136 Min_PR_PR(Attr, Attr)",
    "138 Min_PR_PR(Pres, Pres)",
    "140 Min_PR_OR(Const, Var)",
    "142 Min_PR_OR(Const, Attr)",
    "144 Min_OR_OR(Var, Var)",
    "146 Min_PR_OR(Var, Var)",
    "148 Min_OR_OR(Attr, Attr)",
    "150 Min_PR_OR(Attr, Attr)",
    "152 Min_OR_OR(Var, Attr)",
    "154 Min_PR_OR(Pres, Var)",
    "156 InRange_PR(Var)",
    "158 InRange_PR(Attr)",
    "160 InRange_PR(Pres)",
    "162 InRange_OR(Var)",
    "164 InRange_OR(Attr)",
    "166 NotInRange_PR(Var)",
    "168 NotInRange_PR(Attr)",
    "170 NotInRange_PR(Pres)",
    "172 NotInRange_OR(Var)",
    "174 NotInRange_OR(Attr)",
    "176 Times_C_PR(Const, Var)",
    "178 Times_C_PR(Const, Attr)",
    "180 Times_C_PR(Const, Pres)",
    "182 Times_C_OR(Const, Var)",
    "184 Times_C_OR(Const, Attr)",
    "186 Times_PB_PR(Var, Var)",
    "188 Times_PB_PR(Pres, Var)",
    "190 Times_OB_OR(Var, Var)",
    "192 Times_PB_OR(Var, Var)",
    "194 Times_OB_PR(Var, Var)",
    "196 Times_PB_OR(Pres, Var)",
    "198 TimesZero_OR(Var)",
    "200 TimesZero_OR(Attr)",
    "202 Times_PR_PR(Var, Var)",
    "204 Times_PR_OR(Var, Var)",
    "206 Times_OR_OR(Var, Var)",
    "208 Div_PR_C(Var)",
    "210 Div_PR_C(Attr)",
    "212 Div_OR_C(Var)",
    "214 Div_OR_C(Attr)",
    "216 Div_PR_PR(Var, Var)",
    "218 Div_PR_PR(Const, Var)",
    "220 Div_PR_OR(Var, Var)",
    "222 Div_OR_PR(Var, Var)",
    "224 Div_OR_OR(Var, Var)",
    "226 Div_PR_OR(Const, Var)",
    "228 Abs_PR(Var)",
    "230 Abs_PR(Attr)",
    "232 Abs_OR(Var)",
    "234 Abs_OR(Attr)",
    "236 NaryMaxR(Var) (open)",
    "237 NaryMaxR(Attr) (open)",
    "238 NaryMinR(Var) (open)",
    "239 NaryMinR(Attr) (open)",
    "240 SumR(Var) (open)",
    "241 SumR(Attr) (open)",
    "242 SumR(Pres) (open)",
    "243 SumR(Times_C_PR(Const, Pres)) (open)",
    "244 Not_PB(Var)",
    "246 Not_OB(Var)",
    "248 Not_PB(Pres)",
    "250 And_PB_PB(Var, Var)",
    "252 And_PB_PB(Pres, Pres)",
    "254 And_PB_PB(Pres, Var)",
    "256 And_PB_OB(Var, Var)",
    "258 And_PB_OB(Pres, Var)",
    "260 And_OB_OB(Var, Var)",
    "262 And_PB_PB(Const, Var)",
    "264 And_PB_OB(Const, Var)",
    "266 Or_PB_PB(Var, Var)",
    "268 Or_PB_PB(Pres, Pres)",
    "270 Or_PB_PB(Pres, Var)",
    "272 Or_PB_OB(Var, Var)",
    "274 Or_PB_OB(Pres, Var)",
    "276 Or_OB_OB(Var, Var)",
    "278 Or_PB_PB(Const, Var)",
    "280 Or_PB_OB(Const, Var)",
    "282 Eq_PB_PB(Var, Var)",
    "284 Eq_PB_PB(Pres, Pres)",
    "286 Eq_PB_PB(Pres, Var)",
    "288 Eq_PB_OB(Var, Var)",
    "290 Eq_PB_OB(Pres, Var)",
    "292 Eq_OB_OB(Var, Var)",
    "294 Eq_PB_PB(Const, Var)",
    "296 Eq_PB_OB(Const, Var)",
    "298 Ne_PB_PB(Var, Var)",
    "300 Ne_PB_PB(Pres, Pres)",
    "302 Ne_PB_PB(Pres, Var)",
    "304 Ne_PB_OB(Var, Var)",
    "306 Ne_PB_OB(Pres, Var)",
    "308 Ne_OB_OB(Var, Var)",
    "310 Ne_PB_PB(Const, Var)",
    "312 Ne_PB_OB(Const, Var)",
    "314 Nand_PB_PB(Var, Var)",
    "316 Nand_PB_PB(Pres, Pres)",
    "318 Nand_PB_PB(Pres, Var)",
    "320 Nand_PB_OB(Var, Var)",
    "322 Nand_PB_OB(Pres, Var)",
    "324 Nand_OB_OB(Var, Var)",
    "326 Nand_PB_PB(Const, Var)",
    "328 Nand_PB_OB(Const, Var)",
    "330 Implies_PB_PB(Var, Var)",
    "332 Implies_PB_PB(Pres, Pres)",
    "334 Implies_PB_PB(Pres, Var)",
    "336 Implies_PB_OB(Var, Var)",
    "338 Implies_PB_OB(Pres, Var)",
    "340 Implies_OB_PB(Var, Var)",
    "342 Implies_OB_PB(Var, Pres)",
    "344 Implies_OB_OB(Var, Var)",
    "346 Implies_PB_PB(Const, Var)",
    "348 Implies_PB_OB(Const, Var)",
    "350 Implies_OB_PB(Var, Const)",
    "352 Plus_PR_PR(Minus_PR_PR(Const, Var), Div_PR_C(Attr))",
    "354 Minus_PR_PR(Const, Div_PR_C(Var))",
    "356 Div_PR_C(Plus_PR_PR(Const, Attr))",
    "358 InRange_PR(Plus_PR_PR(Minus_PR_PR(Const, Var), Div_PR_C(Attr)))",
    "360 Minus_PR_PR(Const, Div_PR_C(Plus_PR_PR(Const, Attr)))",
    "362 Plus_PR_PR(Minus_PR_PR(Const, Div_PR_C(Plus_PR_PR(Const, Attr))), Div_PR_C(Attr))",
    "364 InRange_PR(Plus_PR_PR(Var, Var))",
    "366 InRange_PR(Plus_PR_PR(Minus_PR_PR(Const, Div_PR_C(Plus_PR_PR(Const, Attr))), Div_PR_C(Attr))) (open)",
    "367 Abs_PR(Minus_PR_PR(Attr, Attr))",
    "369 Max_PR_PR(Plus_PR_PR(Const, Attr), Const)",
    "371 Times_C_PR(Const, Max_PR_PR(Plus_PR_PR(Const, Attr), Const))",
    "373 Plus_PR_PR(Times_C_PR(Const, Attr), Const)",
    "375 Max_PR_PR(Plus_PR_PR(Const, Var), Const)",
    "377 Max_PR_PR(Const, Plus_PR_PR(Times_C_PR(Const, Attr), Const))",
    "379 Times_PR_PR(Times_PR_PR(Var, Var), Var)",
    "381 Minus_PR_PR(Var, Abs_PR(Var))",
    "383 Times_C_PR(Const, Abs_PR(Var))",
    "385 Abs_PR(Minus_PR_PR(Var, Var))",
    "387 Minus_PR_PR(Plus_PR_PR(Var, Var), Abs_PR(Var))",
    "389 Minus_PR_PR(Var, Times_PR_PR(Var, Var))",
    "391 InRange_PR(Minus_PR_PR(Var, Abs_PR(Var))) (open)",
    "392 InRange_PR(Minus_PR_PR(Plus_PR_PR(Var, Var), Abs_PR(Var))) (open)",
    "393 InRange_PR(Minus_PR_PR(Var, Var)) (open)",
    "394 InRange_PR(Minus_PR_PR(Var, Times_PR_PR(Var, Var))) (open)"
};

// Holds one name per ExprKind in the enum's order, because kindNamed turns a position k into
// ExprKind(k). The loop there reads kExprKindCount names, so this array must hold at least that
// many. The first four names are the leaf kinds, which are also the leaf pattern ids 0 to 3.
const char* const kKindNames[] = {
    "IntAdaptor",
    "IntVarAdaptor",
    "IntervalVarAttributeAdaptor",
    "PresenceAdaptor",
    "Identity_OR_OR",
    "Guard_OR_C",
    "Plus_PR_PR",
    "Plus_PR_OR",
    "Plus_OR_OR",
    "Minus_PR_PR",
    "Minus_PR_OR",
    "Minus_OR_PR",
    "Minus_OR_OR",
    "Min_PR_PR",
    "Min_PR_OR",
    "Min_OR_OR",
    "Max_PR_PR",
    "Max_PR_OR",
    "Max_OR_OR",
    "Times_C_PR",
    "Times_C_OR",
    "Times_PB_PR",
    "Times_OB_OR",
    "Times_OB_PR",
    "Times_PB_OR",
    "Times_PP_PP",
    "Times_OP_OP",
    "Times_PR_PR",
    "Times_OR_OR",
    "Times_PR_OR",
    "Div_PR_C",
    "Div_OR_C",
    "Div_PR_PR",
    "Div_PR_OR",
    "Div_OR_PR",
    "Div_OR_OR",
    "InRange_PR",
    "InRange_OR",
    "NotInRange_PR",
    "NotInRange_OR",
    "Abs_PR",
    "Abs_OR",
    "TimesZero_PR",
    "TimesZero_OR",
    "NaryMaxR",
    "NaryMinR",
    "SumR",
    "Not_PB",
    "Not_OB",
    "And_PB_PB",
    "And_PB_OB",
    "And_OB_OB",
    "Or_PB_PB",
    "Or_PB_OB",
    "Or_OB_OB",
    "Eq_PB_PB",
    "Eq_PB_OB",
    "Eq_OB_OB",
    "Ne_PB_PB",
    "Ne_PB_OB",
    "Ne_OB_OB",
    "Nand_PB_PB",
    "Nand_PB_OB",
    "Nand_OB_OB",
    "Implies_PB_PB",
    "Implies_PB_OB",
    "Implies_OB_PB",
    "Implies_OB_OB"
};

// Searches the names linearly. For an unknown name it records a failure and returns IntAdaptor so
// parsing can go on; the key built from it then finds no entry, and the row's lookup fails as
// well.
ExprKind kindNamed(std::string_view name) {
  for (unsigned k = 0; k < kExprKindCount; ++k) {
    if (name == kKindNames[k]) return ExprKind(k);
  }
  ADD_FAILURE() << "no kind " << name;
  return ExprKind::IntAdaptor;
}

// Reads shapes: a leaf name, or a kind with one or two operand shapes in parentheses. A nested
// shape must be a pattern listed before (its id is its position), exactly as the lookups find it.
class ShapeReader {
public:
  // Parses one whole shape from the start, so the reader can be reused row after row. If any text
  // is left after the outer closing parenthesis, the failure names the shape. For example,
  // "Plus_PR_PR(Const, Var)" gives {Plus_PR_PR, kConstLeaf, kVarLeaf}.
  PatternKey keyOf(std::string_view shape) {
    text_ = shape;
    at_ = 0;
    const PatternKey key = compound();
    EXPECT_EQ(at_, text_.size()) << shape;
    return key;
  }
  // Keys the exact shape text, without its id or " (open)", to the row's id, so that later rows
  // nesting this shape resolve to it. It must come after keyOf for the same row, and rows must be
  // read in catalogue order.
  void name(std::string_view shape, PatternId id) { ids_[std::string(shape)] = id; }

private:
  // Reads a word up to ',', ')' or '('. A leaf name maps to its leaf id. Any other word is a
  // nested compound: it is parsed again from its start, and its spelled-out text is looked up
  // among the earlier rows. For example, in "Plus_PR_PR(Minus_PR_PR(Const, Var), Div_PR_C(Attr))"
  // the first operand consumes "Minus_PR_PR(Const, Var)", which row 50 named.
  PatternId operand() {
    const size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != ')' && text_[at_] != '(') ++at_;
    const std::string_view word = text_.substr(begin, at_ - begin);
    if (word == "Const") return kConstLeaf;
    if (word == "Var") return kVarLeaf;
    if (word == "Attr") return kAttrLeaf;
    if (word == "Pres") return kPresLeaf;
    // Rewinds so that compound reads the kind name again.
    at_ = begin;
    // Only the span this consumes matters; its key is dropped, and the id comes from the earlier
    // row whose text matches. Parsing it still checks the nested kind names and parentheses.
    compound();
    const std::string nested(text_.substr(begin, at_ - begin));
    auto it = ids_.find(nested);
    // The text must match an earlier row character for character, ", " separators included, or the
    // operand becomes kNoPattern and the outer key finds nothing.
    if (it == ids_.end()) {
      ADD_FAILURE() << "no pattern " << nested << " before its user";
      return kNoPattern;
    }
    return it->second;
  }
  // Reads the kind name up to '(', steps past it, then reads the first operand. A second operand
  // is read only if a comma and exactly one space follow; otherwise second stays kNoPattern, as
  // for the unary kinds. A closing parenthesis must end the compound.
  PatternKey compound() {
    const size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != '(') ++at_;
    PatternKey key{uint32_t(kindNamed(text_.substr(begin, at_ - begin))), kNoPattern, kNoPattern};
    ++at_;
    key.first = operand();
    if (text_.substr(at_, 2) == ", ") {
      at_ += 2;
      key.second = operand();
    }
    EXPECT_EQ(text_[at_], ')');
    ++at_;
    return key;
  }

  // Views the shape handed to keyOf; the caller's text must outlive the parse.
  std::string_view text_;
  // The read position in text_; each parsing step advances it.
  size_t at_ = 0;
  // Maps the shape texts of the rows read so far to their ids, filled by name().
  std::map<std::string, PatternId> ids_;
};

// One catalogue row: its stated id, the key parsed from its shape, and whether it is marked "
// (open)".
struct Listed {
  PatternId id;
  PatternKey key;
  bool open;
};

// Splits each row at its first space into a decimal id and a shape. The 7-character " (open)"
// suffix is stripped before parsing. Each key is parsed before its row is named, so a shape can
// only refer to rows above it.
std::vector<Listed> listedPatterns() {
  std::vector<Listed> out;
  ShapeReader reader;
  for (std::string_view row : kCatalogue) {
    const size_t space = row.find(' ');
    const PatternId id = PatternId(std::stoi(std::string(row.substr(0, space))));
    std::string_view shape = row.substr(space + 1);
    // The length test keeps the suffix substring in range for short shapes.
    const bool open = shape.size() > 7 && shape.substr(shape.size() - 7) == " (open)";
    if (open) shape.remove_suffix(7);
    out.push_back({id, reader.keyOf(shape), open});
    reader.name(shape, id);
  }
  return out;
}

// Reads the table of the builder the fixture sets up; find casts the kind to the key's numeric
// form.
class RegisteredCatalogueTest : public testing::BuilderFixture {
protected:
  const PatternTable& table() const { return builder_->patterns(); }
  const PatternEntry* find(ExprKind k, PatternId a, PatternId b = kNoPattern) const {
    return table().find(PatternKey{uint32_t(k), a, b});
  }
};

TEST_F(RegisteredCatalogueTest, EveryListedPatternHasItsIdItsRootAndItsOpenFlag) {
  const std::vector<Listed> listed = listedPatterns();
  // 200 rows: 395 entries = 4 leaves + 4 leaf roots + 200 listed patterns + 187 roots for the
  // listed patterns that are not open (200 - 13).
  ASSERT_EQ(listed.size(), 200u);
  EXPECT_EQ(table().size(), 395u);

  // ids 0 to 394 each name one entry: the leaves, their roots, the listed patterns, their roots.
  std::map<PatternId, PatternKey> byId;
  // emplace fails when the id is already in the map, so any id given to two keys is reported.
  auto claim = [&](PatternId id, PatternKey key) {
    EXPECT_TRUE(byId.emplace(id, key).second) << "id " << id << " taken twice";
  };
  // A leaf's kind value is its own pattern id, keyed with no operand; it has zero flags and no
  // emitter.
  for (PatternId leaf = 0; leaf < 4; ++leaf) {
    const PatternEntry* e = find(ExprKind(leaf), kNoPattern);
    ASSERT_NE(e, nullptr) << "leaf " << leaf;
    EXPECT_EQ(e->id, leaf);
    EXPECT_EQ(e->flags, 0);
    EXPECT_FALSE(e->emitter);
    claim(leaf, {leaf, kNoPattern, kNoPattern});
    // A root is keyed as Identity_OR_OR with kVarLeaf first and the rooted pattern's id second.
    // The leaves' roots take ids 4 to 7, which is why the catalogue starts at 8.
    const PatternEntry* root = find(ExprKind::Identity_OR_OR, kVarLeaf, leaf);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id, 4 + leaf);
    claim(PatternId(4 + leaf), {uint32_t(ExprKind::Identity_OR_OR), kVarLeaf, leaf});
  }
  unsigned roots = 4;
  unsigned openPatterns = 0;
  // A pattern with a root is followed at p.id + 1 by that root, which is open and has an emitter.
  // An open pattern has no root, so the next row takes the next id. For example, 8 Guard_OR_C(Var)
  // has root 9, while 236 is open and 237 follows it directly.
  for (const Listed& p : listed) {
    SCOPED_TRACE("pattern " + std::to_string(p.id));
    const PatternEntry* e = table().find(p.key);
    ASSERT_NE(e, nullptr) << "not registered";
    EXPECT_EQ(e->id, p.id);
    EXPECT_EQ(e->open(), p.open);
    EXPECT_TRUE(e->emitter);
    claim(p.id, p.key);
    const PatternEntry* root = find(ExprKind::Identity_OR_OR, kVarLeaf, p.id);
    if (p.open) {
      ++openPatterns;
      EXPECT_EQ(root, nullptr);
      continue;
    }
    ++roots;
    ASSERT_NE(root, nullptr) << "no root";
    EXPECT_EQ(root->id, p.id + 1);
    EXPECT_TRUE(root->open());
    EXPECT_TRUE(root->emitter);
    claim(PatternId(p.id + 1), {uint32_t(ExprKind::Identity_OR_OR), kVarLeaf, p.id});
  }
  // 191 roots: the 4 leaf roots plus 187 for the patterns that are not open.
  EXPECT_EQ(roots, 191u);
  EXPECT_EQ(openPatterns, 13u);
  // 395 distinct ids running from 0 to 394 leave no room for a gap.
  ASSERT_EQ(byId.size(), 395u);
  EXPECT_EQ(byId.begin()->first, 0);
  EXPECT_EQ(byId.rbegin()->first, 394);
}

// The open entries are the roots and the patterns without one; nothing else.
TEST_F(RegisteredCatalogueTest, OpenEntriesAreTheRootsAndThePatternsWithoutOne) {
  // Only the descriptors' own entries go into the set, and roots are only checked to be open, so
  // the set holds exactly the patterns that are open themselves.
  std::set<PatternId> open;
  for (const PatternDescriptor& d : patternDescriptors()) {
    const PatternEntry* e = find(d.kind, d.first, d.second);
    ASSERT_NE(e, nullptr);
    if (e->open()) open.insert(e->id);
    if (const PatternEntry* root = find(ExprKind::Identity_OR_OR, kVarLeaf, d.id)) {
      EXPECT_TRUE(root->open());
    }
  }
  // These are the 13 rows marked " (open)" in the catalogue.
  const std::set<PatternId> expected = {236, 237, 238, 239, 240, 241, 242, 243, 366, 391, 392, 393, 394};
  EXPECT_EQ(open, expected);
}

// The entries hold the emitters the descriptors give: node emitters for the patterns, root
// emitters for their roots.
TEST_F(RegisteredCatalogueTest, EntriesHoldTheDescriptorsEmitters) {
  // Emitters are compared with ==. Root emitters are checked only for descriptors that are not
  // open, since open ones have no root entry.
  for (const PatternDescriptor& d : patternDescriptors()) {
    SCOPED_TRACE("pattern " + std::to_string(d.id));
    const PatternEntry* e = find(d.kind, d.first, d.second);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->emitter == d.emitter);
    if (!d.open) {
      const PatternEntry* root = find(ExprKind::Identity_OR_OR, kVarLeaf, d.id);
      ASSERT_NE(root, nullptr);
      EXPECT_TRUE(root->emitter == d.rootEmitter);
    }
  }
}

TEST_F(RegisteredCatalogueTest, KeysThatMatterToTheLookups) {
  using K = ExprKind;
  ASSERT_NE(find(K::Plus_PR_PR, kVarLeaf, kVarLeaf), nullptr);
  EXPECT_EQ(find(K::Plus_PR_PR, kVarLeaf, kVarLeaf)->id, 12);
  EXPECT_EQ(find(K::Plus_PR_PR, kConstLeaf, kVarLeaf)->id, 14);
  // x + c is found by the commutative lookup only.
  EXPECT_EQ(find(K::Plus_PR_PR, kVarLeaf, kConstLeaf), nullptr);
  // Of the two constant-times-leaf products, only the one over a presence (180) has a SumR pattern
  // over it (243); the one over a variable (176) has none.
  EXPECT_EQ(find(K::SumR, 180)->id, 243);
  EXPECT_EQ(find(K::SumR, 176), nullptr);
  // The boolean implication with a constant on its right is registered in this one orientation
  // only.
  EXPECT_EQ(find(K::Implies_OB_PB, kVarLeaf, kConstLeaf)->id, 350);
  // Times_C_PR takes its constant first only, so the swapped key finds nothing.
  EXPECT_EQ(find(K::Times_C_PR, kVarLeaf, kConstLeaf), nullptr);
  // (c - x) + a / k: the parts' ids reach the fused pattern.
  const PatternId minus = find(K::Minus_PR_PR, kConstLeaf, kVarLeaf)->id;
  const PatternId div = find(K::Div_PR_C, kAttrLeaf)->id;
  EXPECT_EQ(minus, 50);
  EXPECT_EQ(div, 210);
  // The fused pattern is keyed by its parts' pattern ids, 50 and 210, not by leaf ids.
  EXPECT_EQ(find(K::Plus_PR_PR, minus, div)->id, 352);
}

}  // namespace
}  // namespace morvane::worker
