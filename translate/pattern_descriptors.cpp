/*
 * Builds the fixed table of expression patterns and, for each one, the emitters that turn a
 * matched node into propagators. Each entry pairs a pattern id and an ExprKind with the patterns
 * its operand slots accept: a leaf id, the id of another entry when shapes are fused, or none.
 * Closed entries come from root and hold a node emitter built from a NodeSpec, plus a root post
 * and a root emitter. Open entries hold only an emitter. makeDescriptors assembles the list once,
 * and patternDescriptors returns a read-only view of that single copy.
 */
#include "translate/pattern_descriptors.h"

#include <vector>

#include "propagators/expr/abs.h"
#include "propagators/expr/bool_connectives.h"
#include "propagators/expr/div.h"
#include "propagators/expr/guard.h"
#include "propagators/expr/leaf_demons.h"
#include "propagators/expr/min_max.h"
#include "propagators/expr/nary_min_max.h"
#include "propagators/expr/plus_minus.h"
#include "propagators/expr/range_tests.h"
#include "propagators/expr/sum_r.h"
#include "propagators/expr/times.h"
#include "translate/expression_builder.h"
#include "translate/node_emitters.h"

namespace morvane::worker {

namespace {

using K = ExprKind;
using P = PresenceRule;
using R = BoundsRule;

// Short names for the leaf pattern ids used in operand slots. Across the whole table C only ever
// sits in a slot whose presence is Present, for example 30 (Plus_PR_OR, C first) and 350
// (Implies_OB_PB, C second); no _OR or _OB slot takes it.
constexpr PatternId C = kConstLeaf;
constexpr PatternId V = kVarLeaf;
constexpr PatternId A = kAttrLeaf;
constexpr PatternId Pr = kPresLeaf;
// Fills a slot that takes nothing: the second slot of one-operand kinds and both slots of the
// leaves.
constexpr PatternId None = kNoPattern;

// The integer kinds, one `NodeSpec` per kind and operand presence; the members of a kind differ only
// in the leaves they accept. Flag bytes: the operand-flag byte of the `_OR_OR` and `_OB_OR` kinds,
// the non-negativity flag of the products (after the operand-flag byte for `Times_OR_OR`).
constexpr NodeSpec kGuard{.rule = R::Guard, .presence = P::Present, .dataWords = 1};
// Presence maps onto the kind suffix throughout the table: Present for _PR_PR, Second for _PR_OR,
// First for _OR_PR and Both for _OR_OR. A one-operand kind uses Present or First, as kAbsP and
// kAbsO do.
constexpr NodeSpec kPlusPP{.rule = R::Plus, .presence = P::Present};
constexpr NodeSpec kPlusPO{.rule = R::Plus, .presence = P::Second};
// Only specs with presence Both own an operand-flag byte here. Each root entry must pass a
// CarriedFlags equal to its spec's own flag bytes plus any carried ones; every entry below keeps
// this. For example, 34 passes 1 with kPlusOO. Changing a byte count here means changing those
// entries too.
constexpr NodeSpec kPlusOO{.rule = R::Plus, .presence = P::Both, .ownFlagBytes = 1};
// Minus is the only additive rule with a First spec (kMinusOP); the Plus, Min and Max groups list
// only the PP, PO and OO forms.
constexpr NodeSpec kMinusPP{.rule = R::Minus, .presence = P::Present};
constexpr NodeSpec kMinusPO{.rule = R::Minus, .presence = P::Second};
// secondFirst is set on each two-operand spec whose presence is First: this one, kTimesOBPR,
// kDivOP and the spec inside impliedBy. One-operand First specs such as kDivOC and kAbsO leave it
// unset.
constexpr NodeSpec kMinusOP{.rule = R::Minus, .presence = P::First, .secondFirst = true};
constexpr NodeSpec kMinusOO{.rule = R::Minus, .presence = P::Both, .ownFlagBytes = 1};
// Min and Max repeat the Plus layout exactly, with the flag byte only on their OO forms; their
// roots 114-122 and 144-152 pass CarriedFlags 1 just for those.
constexpr NodeSpec kMinPP{.rule = R::Min, .presence = P::Present};
constexpr NodeSpec kMinPO{.rule = R::Min, .presence = P::Second};
constexpr NodeSpec kMinOO{.rule = R::Min, .presence = P::Both, .ownFlagBytes = 1};
constexpr NodeSpec kMaxPP{.rule = R::Max, .presence = P::Present};
constexpr NodeSpec kMaxPO{.rule = R::Max, .presence = P::Second};
constexpr NodeSpec kMaxOO{.rule = R::Max, .presence = P::Both, .ownFlagBytes = 1};
// TimesConst specs take the constant as first operand and, unlike the R::Times specs, own no
// non-negativity byte. Every Times_C_PR and Times_C_OR root therefore passes no CarriedFlags.
constexpr NodeSpec kTimesCP{.rule = R::TimesConst, .presence = P::Present};
constexpr NodeSpec kTimesCO{.rule = R::TimesConst, .presence = P::Second};
// TimesBool specs serve the Times_*B_*R kinds, whose first operand is boolean; of the four, only
// kTimesOBOR owns a byte, and its root 190 passes CarriedFlags 1.
constexpr NodeSpec kTimesPBPR{.rule = R::TimesBool, .presence = P::Present};
constexpr NodeSpec kTimesPBOR{.rule = R::TimesBool, .presence = P::Second};
constexpr NodeSpec kTimesOBPR{.rule = R::TimesBool, .presence = P::First, .secondFirst = true};
constexpr NodeSpec kTimesOBOR{.rule = R::TimesBool, .presence = P::Both, .ownFlagBytes = 1};
// Every general product owns a non-negativity byte, so even the all-present kTimesPP has one, and
// its root 202 passes CarriedFlags 1 where the other PP roots pass none.
constexpr NodeSpec kTimesPP{.rule = R::Times, .presence = P::Present, .ownFlagBytes = 1};
constexpr NodeSpec kTimesPO{.rule = R::Times, .presence = P::Second, .ownFlagBytes = 1};
// Two own bytes, matched by CarriedFlags 2 on the only Times_OR_OR root, id 206.
constexpr NodeSpec kTimesOO{.rule = R::Times, .presence = P::Both, .ownFlagBytes = 2};
// The Div_PR_C and Div_OR_C entries leave their second slot None. Their specs reserve one data
// word instead, as kGuard does for Guard_OR_C, and all of them are emitted through single.
constexpr NodeSpec kDivPC{.rule = R::DivConst, .presence = P::Present, .dataWords = 1};
// Presence is First without secondFirst: with a single operand there is no order to swap.
constexpr NodeSpec kDivOC{.rule = R::DivConst, .presence = P::First, .dataWords = 1};
// Division with a variable divisor has all four presence forms. Only kDivOO owns a byte, so 224 is
// the only division root that passes CarriedFlags.
constexpr NodeSpec kDivPP{.rule = R::Div, .presence = P::Present};
constexpr NodeSpec kDivPO{.rule = R::Div, .presence = P::Second};
constexpr NodeSpec kDivOP{.rule = R::Div, .presence = P::First, .secondFirst = true};
constexpr NodeSpec kDivOO{.rule = R::Div, .presence = P::Both, .ownFlagBytes = 1};
// Abs has a present and an optional form; both are one-operand, no-data specs and so are emitted
// through plain.
constexpr NodeSpec kAbsP{.rule = R::Abs, .presence = P::Present};
constexpr NodeSpec kAbsO{.rule = R::Abs, .presence = P::First};
// TimesZero_OR exists only with an optional operand, so there is no Present spec for R::Zero;
// entries 198 and 200 both use this one.
constexpr NodeSpec kZeroO{.rule = R::Zero, .presence = P::First};
// Fused products keep their flags outermost first: (x * y) * z its own, then the inner one's;
// x - y * z the inner one's.
constexpr NodeSpec kTimesOfProduct{
    .rule = R::Times, .presence = P::Present, .ownFlagBytes = 1, .carryFirst = 1};
// In the roots, carried bytes add to the spec's own bytes. kTimesOfProduct has 1 own and 1
// carried, so its root 379, (x * y) * z built over 202, passes 2. This spec owns none and carries
// 1, so its root 389, x - y * z, passes 1.
constexpr NodeSpec kMinusOfProduct{.rule = R::Minus, .presence = P::Present, .carrySecond = 1};

// Emitter for two-operand nodes. Enforce stays nullptr for the integer kinds; the boolean and
// range wrappers below supply it. Because S is a template argument, each distinct spec
// instantiates its own emitPair.
template <NodeSpec S, ExprPostFn Enforce = nullptr>
Emitter pair() {
  return Emitter(&emitPair<S, Enforce>);
}
// Emitter for one-operand nodes that also hold data words: guard, constant division and the
// ranges. It is routed to emitWithData.
template <NodeSpec S, ExprPostFn Enforce = nullptr>
Emitter single() {
  return Emitter(&emitWithData<S, Enforce>);
}
// Emitter for one-operand nodes with no data: Abs, TimesZero and Not. Note that single maps to
// emitWithData and plain maps to emitSingle, so the names do not match the function names.
template <NodeSpec S, ExprPostFn Enforce = nullptr>
Emitter plain() {
  return Emitter(&emitSingle<S, Enforce>);
}

// The boolean and range kinds: their nodes carry the enforce post of their pattern. The range is
// two data words after the operand; `Implies_OB_PB` holds its present consequent first; a range
// over x - y * z carries its product's flag.
template <R Rule, P Presence, ExprPostFn Enforce>
Emitter range() {
  // The spec is built inline with no flag bytes. The table uses it only for InRange and
  // NotInRange, with presence Present or First.
  return single<NodeSpec{.rule = Rule, .presence = Presence, .dataWords = 2}, Enforce>();
}
template <ExprPostFn Enforce>
Emitter rangeOfProduct() {
  // carryFirst 1 makes the range node also hold the flag byte of the product beneath it. Only
  // entry 394, a range over 389 (x - y * z), uses this.
  constexpr NodeSpec kSpec{
      .rule = R::InRange, .presence = P::Present, .carryFirst = 1, .dataWords = 2};
  return single<kSpec, Enforce>();
}
template <P Presence, ExprPostFn Enforce>
Emitter boolOne() {
  // Not is the only one-operand boolean rule. Present serves Not_PB (244, 248) and First serves
  // Not_OB (246).
  return plain<NodeSpec{.rule = R::Not, .presence = Presence}, Enforce>();
}
template <R Rule, P Presence, ExprPostFn Enforce>
Emitter boolPair() {
  // A boolean pair owns an operand-flag byte only when both operands are optional. That is why,
  // among the boolean roots, exactly the _OB_OB ones (260, 276, 292, 308, 324, 344) pass
  // CarriedFlags 1.
  constexpr uint8_t kFlags = Presence == P::Both ? 1 : 0;
  // With Present or Second, kFlags is 0, so those specs differ only in rule and presence.
  return pair<NodeSpec{.rule = Rule, .presence = Presence, .ownFlagBytes = kFlags}, Enforce>();
}
template <ExprPostFn Enforce>
Emitter impliedBy() {
  // The only boolean pair with presence First. Like kMinusOP, it sets secondFirst and owns no flag
  // byte, so roots 340, 342 and 350 pass no CarriedFlags.
  return pair<NodeSpec{.rule = R::Implies, .presence = P::First, .secondFirst = true}, Enforce>();
}

// The n-ary extrema post on the result they are given and need no builder.
template <void (*Post)(IntVar*, const ExprNode* const*, uint32_t)>
void postNary(IntVar* r, const ExprNode* const* operands, uint32_t n, ExpressionBuilder*) {
  // Forwards the result and the operand array of n node pointers unchanged.
  Post(r, operands, n);
}
// The Var and Attr variants differ only in the post they wrap, matching the V and A first slots of
// open entries 236 to 239. The SumR posts at 240 to 243 are passed to Emitter without this
// adapter.
const SumEmitter naryMaxVar = postNary<NaryMaxRVar::post>;
const SumEmitter naryMaxAttr = postNary<NaryMaxRItv::post>;
const SumEmitter naryMinVar = postNary<NaryMinRVar::post>;
const SumEmitter naryMinAttr = postNary<NaryMinRItv::post>;

// Builds a closed entry. Besides the node emitter, it stores RootPost and a root emitter
// instantiated from RootPost and CarriedFlags. CarriedFlags defaults to 0 and must equal the flag
// bytes of the spec inside emitter, own plus carried.
template <ExprPostFn RootPost, uint8_t CarriedFlags = 0>
PatternDescriptor root(PatternId id, ExprKind kind, PatternId first, PatternId second,
                       Emitter emitter) {
  // Field order: id, kind, first and second operand patterns, the open flag (false here), node
  // emitter, root post, carried flag count, root emitter.
  return {id,       kind,         first,  second, false, emitter,
          RootPost, CarriedFlags, Emitter(&emitRoot<RootPost, CarriedFlags>)};
}
// Used for the four leaf entries, ids 0 to 3. Each pairs one adaptor's postPropagate with the root
// emitter.
template <ExprPostFn RootPost>
PatternDescriptor leaf(PatternId id) {
  // A leaf reuses its id as its ExprKind, takes no operands and has an empty node emitter. Only
  // its root post and root emitter carry work.
  return root<RootPost>(id, ExprKind(id), None, None, Emitter{});
}
PatternDescriptor openPattern(PatternId id, ExprKind kind, PatternId first, Emitter emitter) {
  // Open entries set the open flag and take one operand pattern. They have no root post, zero
  // carried flags and an empty root emitter, so all of their work lies in emitter.
  return {id, kind, first, None, true, emitter, nullptr, 0, Emitter{}};
}

// It sits in the unnamed namespace, so patternDescriptors is its only caller, and the static there
// runs it once.
std::vector<PatternDescriptor> makeDescriptors() {
  // Entries appear in ascending id order. After the leaves, each closed entry leaves the next id
  // unused (234 then 236, 364 then 366), while open entries take one id each, so a position in the
  // vector is not an id. Every non-leaf id in an operand slot names an earlier closed entry. For
  // example, 362 is 360 + 210, where 360 is c - 356 and 356 is (c + a) / k, so 362 matches c - (c
  // + a) / k + a / k. A kind may repeat, with its entries differing only in the slots they accept
  // and their posts.
  return {
      leaf<IntAdaptor::postPropagate>(0),
      leaf<IntVarAdaptor::postPropagate>(1),
      leaf<IntervalVarAttributeAdaptor::postPropagate>(2),
      leaf<PresenceAdaptor::postPropagate>(3),
      // Integer kinds.
      root<Guard_OR_C::postPropagateVar>(8, K::Guard_OR_C, V, None, single<kGuard>()),
      root<Guard_OR_C::postPropagateAttr>(10, K::Guard_OR_C, A, None, single<kGuard>()),
      root<Plus_PR_PR::postPropagateVarVar>(12, K::Plus_PR_PR, V, V, pair<kPlusPP>()),
      root<Plus_PR_PR::postPropagateConstVar>(14, K::Plus_PR_PR, C, V, pair<kPlusPP>()),
      root<Plus_PR_PR::postPropagateVarAttr>(16, K::Plus_PR_PR, V, A, pair<kPlusPP>()),
      root<Plus_PR_PR::postPropagateVarPres>(18, K::Plus_PR_PR, V, Pr, pair<kPlusPP>()),
      root<Plus_PR_PR::postPropagateConstAttr>(20, K::Plus_PR_PR, C, A, pair<kPlusPP>()),
      root<Plus_PR_PR::postPropagateAttrAttr>(22, K::Plus_PR_PR, A, A, pair<kPlusPP>()),
      root<Plus_PR_PR::postPropagateAttrPres>(24, K::Plus_PR_PR, A, Pr, pair<kPlusPP>()),
      root<Plus_PR_PR::postPropagateConstPres>(26, K::Plus_PR_PR, C, Pr, pair<kPlusPP>()),
      root<Plus_PR_PR::postPropagatePresPres>(28, K::Plus_PR_PR, Pr, Pr, pair<kPlusPP>()),
      root<Plus_PR_OR::postPropagateConstVar>(30, K::Plus_PR_OR, C, V, pair<kPlusPO>()),
      root<Plus_PR_OR::postPropagateConstAttr>(32, K::Plus_PR_OR, C, A, pair<kPlusPO>()),
      root<Plus_OR_OR::postPropagateVarVar, 1>(34, K::Plus_OR_OR, V, V, pair<kPlusOO>()),
      root<Plus_PR_OR::postPropagateVarVar>(36, K::Plus_PR_OR, V, V, pair<kPlusPO>()),
      root<Plus_OR_OR::postPropagateAttrAttr, 1>(38, K::Plus_OR_OR, A, A, pair<kPlusOO>()),
      root<Plus_OR_OR::postPropagateVarAttr, 1>(40, K::Plus_OR_OR, V, A, pair<kPlusOO>()),
      root<Plus_PR_OR::postPropagateVarAttr>(42, K::Plus_PR_OR, V, A, pair<kPlusPO>()),
      root<Plus_PR_OR::postPropagatePresVar>(44, K::Plus_PR_OR, Pr, V, pair<kPlusPO>()),
      root<Plus_PR_OR::postPropagatePresAttr>(46, K::Plus_PR_OR, Pr, A, pair<kPlusPO>()),
      root<Minus_PR_PR::postPropagateVarVar>(48, K::Minus_PR_PR, V, V, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagateConstVar>(50, K::Minus_PR_PR, C, V, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagateConstAttr>(52, K::Minus_PR_PR, C, A, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagateConstPres>(54, K::Minus_PR_PR, C, Pr, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagateVarAttr>(56, K::Minus_PR_PR, V, A, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagateVarPres>(58, K::Minus_PR_PR, V, Pr, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagateAttrVar>(60, K::Minus_PR_PR, A, V, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagateAttrAttr>(62, K::Minus_PR_PR, A, A, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagateAttrPres>(64, K::Minus_PR_PR, A, Pr, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagatePresVar>(66, K::Minus_PR_PR, Pr, V, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagatePresAttr>(68, K::Minus_PR_PR, Pr, A, pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagatePresPres>(70, K::Minus_PR_PR, Pr, Pr, pair<kMinusPP>()),
      root<Minus_PR_OR::postPropagateConstVar>(72, K::Minus_PR_OR, C, V, pair<kMinusPO>()),
      root<Minus_PR_OR::postPropagateConstAttr>(74, K::Minus_PR_OR, C, A, pair<kMinusPO>()),
      root<Minus_OR_OR::postPropagateVarVar, 1>(76, K::Minus_OR_OR, V, V, pair<kMinusOO>()),
      root<Minus_PR_OR::postPropagateVarVar>(78, K::Minus_PR_OR, V, V, pair<kMinusPO>()),
      root<Minus_OR_PR::postPropagateVarVar>(80, K::Minus_OR_PR, V, V, pair<kMinusOP>()),
      root<Minus_OR_OR::postPropagateVarAttr, 1>(82, K::Minus_OR_OR, V, A, pair<kMinusOO>()),
      root<Minus_OR_PR::postPropagateVarPres>(84, K::Minus_OR_PR, V, Pr, pair<kMinusOP>()),
      root<Minus_OR_OR::postPropagateAttrVar, 1>(86, K::Minus_OR_OR, A, V, pair<kMinusOO>()),
      root<Minus_OR_OR::postPropagateAttrAttr, 1>(88, K::Minus_OR_OR, A, A, pair<kMinusOO>()),
      root<Minus_OR_PR::postPropagateAttrPres>(90, K::Minus_OR_PR, A, Pr, pair<kMinusOP>()),
      root<Minus_PR_OR::postPropagatePresVar>(92, K::Minus_PR_OR, Pr, V, pair<kMinusPO>()),
      root<Minus_PR_OR::postPropagatePresAttr>(94, K::Minus_PR_OR, Pr, A, pair<kMinusPO>()),
      root<Max_PR_PR::postPropagateVarVar>(96, K::Max_PR_PR, V, V, pair<kMaxPP>()),
      root<Max_PR_PR::postPropagateConstVar>(98, K::Max_PR_PR, C, V, pair<kMaxPP>()),
      root<Max_PR_PR::postPropagateVarAttr>(100, K::Max_PR_PR, V, A, pair<kMaxPP>()),
      root<Max_PR_PR::postPropagateVarPres>(102, K::Max_PR_PR, V, Pr, pair<kMaxPP>()),
      root<Max_PR_PR::postPropagateConstAttr>(104, K::Max_PR_PR, C, A, pair<kMaxPP>()),
      root<Max_PR_PR::postPropagateAttrAttr>(106, K::Max_PR_PR, A, A, pair<kMaxPP>()),
      root<Max_PR_PR::postPropagatePresPres>(108, K::Max_PR_PR, Pr, Pr, pair<kMaxPP>()),
      root<Max_PR_OR::postPropagateConstVar>(110, K::Max_PR_OR, C, V, pair<kMaxPO>()),
      root<Max_PR_OR::postPropagateConstAttr>(112, K::Max_PR_OR, C, A, pair<kMaxPO>()),
      root<Max_OR_OR::postPropagateVarVar, 1>(114, K::Max_OR_OR, V, V, pair<kMaxOO>()),
      root<Max_PR_OR::postPropagateVarVar>(116, K::Max_PR_OR, V, V, pair<kMaxPO>()),
      root<Max_OR_OR::postPropagateAttrAttr, 1>(118, K::Max_OR_OR, A, A, pair<kMaxOO>()),
      root<Max_PR_OR::postPropagateAttrAttr>(120, K::Max_PR_OR, A, A, pair<kMaxPO>()),
      root<Max_OR_OR::postPropagateVarAttr, 1>(122, K::Max_OR_OR, V, A, pair<kMaxOO>()),
      root<Max_PR_OR::postPropagatePresVar>(124, K::Max_PR_OR, Pr, V, pair<kMaxPO>()),
      root<Min_PR_PR::postPropagateVarVar>(126, K::Min_PR_PR, V, V, pair<kMinPP>()),
      root<Min_PR_PR::postPropagateConstVar>(128, K::Min_PR_PR, C, V, pair<kMinPP>()),
      root<Min_PR_PR::postPropagateVarAttr>(130, K::Min_PR_PR, V, A, pair<kMinPP>()),
      root<Min_PR_PR::postPropagateVarPres>(132, K::Min_PR_PR, V, Pr, pair<kMinPP>()),
      root<Min_PR_PR::postPropagateConstAttr>(134, K::Min_PR_PR, C, A, pair<kMinPP>()),
      root<Min_PR_PR::postPropagateAttrAttr>(136, K::Min_PR_PR, A, A, pair<kMinPP>()),
      root<Min_PR_PR::postPropagatePresPres>(138, K::Min_PR_PR, Pr, Pr, pair<kMinPP>()),
      root<Min_PR_OR::postPropagateConstVar>(140, K::Min_PR_OR, C, V, pair<kMinPO>()),
      root<Min_PR_OR::postPropagateConstAttr>(142, K::Min_PR_OR, C, A, pair<kMinPO>()),
      root<Min_OR_OR::postPropagateVarVar, 1>(144, K::Min_OR_OR, V, V, pair<kMinOO>()),
      root<Min_PR_OR::postPropagateVarVar>(146, K::Min_PR_OR, V, V, pair<kMinPO>()),
      root<Min_OR_OR::postPropagateAttrAttr, 1>(148, K::Min_OR_OR, A, A, pair<kMinOO>()),
      root<Min_PR_OR::postPropagateAttrAttr>(150, K::Min_PR_OR, A, A, pair<kMinPO>()),
      root<Min_OR_OR::postPropagateVarAttr, 1>(152, K::Min_OR_OR, V, A, pair<kMinOO>()),
      root<Min_PR_OR::postPropagatePresVar>(154, K::Min_PR_OR, Pr, V, pair<kMinPO>()),
      // Range tests: boolean nodes carrying the enforce post of their shape.
      root<InRange_PR::postPropagateVar>(
          156, K::InRange_PR, V, None, range<R::InRange, P::Present, InRange_PR::postEnforceVar>()),
      root<InRange_PR::postPropagateAttr>(
          158, K::InRange_PR, A, None,
          range<R::InRange, P::Present, InRange_PR::postEnforceAttr>()),
      root<InRange_PR::postPropagatePres>(
          160, K::InRange_PR, Pr, None,
          range<R::InRange, P::Present, InRange_PR::postEnforcePres>()),
      root<InRange_OR::postPropagateVar>(162, K::InRange_OR, V, None,
                                         range<R::InRange, P::First, InRange_OR::postEnforceVar>()),
      root<InRange_OR::postPropagateAttr>(
          164, K::InRange_OR, A, None, range<R::InRange, P::First, InRange_OR::postEnforceAttr>()),
      root<NotInRange_PR::postPropagateVar>(
          166, K::NotInRange_PR, V, None,
          range<R::NotInRange, P::Present, NotInRange_PR::postEnforceVar>()),
      root<NotInRange_PR::postPropagateAttr>(
          168, K::NotInRange_PR, A, None,
          range<R::NotInRange, P::Present, NotInRange_PR::postEnforceAttr>()),
      root<NotInRange_PR::postPropagatePres>(
          170, K::NotInRange_PR, Pr, None,
          range<R::NotInRange, P::Present, NotInRange_PR::postEnforcePres>()),
      root<NotInRange_OR::postPropagateVar>(
          172, K::NotInRange_OR, V, None,
          range<R::NotInRange, P::First, NotInRange_OR::postEnforceVar>()),
      root<NotInRange_OR::postPropagateAttr>(
          174, K::NotInRange_OR, A, None,
          range<R::NotInRange, P::First, NotInRange_OR::postEnforceAttr>()),
      // Integer kinds again.
      root<Times_C_PR::postPropagateConstVar>(176, K::Times_C_PR, C, V, pair<kTimesCP>()),
      root<Times_C_PR::postPropagateConstAttr>(178, K::Times_C_PR, C, A, pair<kTimesCP>()),
      root<Times_C_PR::postPropagateConstPres>(180, K::Times_C_PR, C, Pr, pair<kTimesCP>()),
      root<Times_C_OR::postPropagateConstVar>(182, K::Times_C_OR, C, V, pair<kTimesCO>()),
      root<Times_C_OR::postPropagateConstAttr>(184, K::Times_C_OR, C, A, pair<kTimesCO>()),
      root<Times_PB_PR::postPropagateVarVar>(186, K::Times_PB_PR, V, V, pair<kTimesPBPR>()),
      root<Times_PB_PR::postPropagatePresVar>(188, K::Times_PB_PR, Pr, V, pair<kTimesPBPR>()),
      root<Times_OB_OR::postPropagateVarVar, 1>(190, K::Times_OB_OR, V, V, pair<kTimesOBOR>()),
      root<Times_PB_OR::postPropagateVarVar>(192, K::Times_PB_OR, V, V, pair<kTimesPBOR>()),
      root<Times_OB_PR::postPropagateVarVar>(194, K::Times_OB_PR, V, V, pair<kTimesOBPR>()),
      root<Times_PB_OR::postPropagatePresVar>(196, K::Times_PB_OR, Pr, V, pair<kTimesPBOR>()),
      root<TimesZero_OR::postPropagateVar>(198, K::TimesZero_OR, V, None, plain<kZeroO>()),
      root<TimesZero_OR::postPropagateAttr>(200, K::TimesZero_OR, A, None, plain<kZeroO>()),
      root<Times_PR_PR::postPropagateVarVar, 1>(202, K::Times_PR_PR, V, V, pair<kTimesPP>()),
      root<Times_PR_OR::postPropagateVarVar, 1>(204, K::Times_PR_OR, V, V, pair<kTimesPO>()),
      root<Times_OR_OR::postPropagateVarVar, 2>(206, K::Times_OR_OR, V, V, pair<kTimesOO>()),
      root<Div_PR_C::postPropagateVar>(208, K::Div_PR_C, V, None, single<kDivPC>()),
      root<Div_PR_C::postPropagateAttr>(210, K::Div_PR_C, A, None, single<kDivPC>()),
      root<Div_OR_C::postPropagateVar>(212, K::Div_OR_C, V, None, single<kDivOC>()),
      root<Div_OR_C::postPropagateAttr>(214, K::Div_OR_C, A, None, single<kDivOC>()),
      root<Div_PR_PR::postPropagateVarVar>(216, K::Div_PR_PR, V, V, pair<kDivPP>()),
      root<Div_PR_PR::postPropagateConstVar>(218, K::Div_PR_PR, C, V, pair<kDivPP>()),
      root<Div_PR_OR::postPropagateVarVar>(220, K::Div_PR_OR, V, V, pair<kDivPO>()),
      root<Div_OR_PR::postPropagateVarVar>(222, K::Div_OR_PR, V, V, pair<kDivOP>()),
      root<Div_OR_OR::postPropagateVarVar, 1>(224, K::Div_OR_OR, V, V, pair<kDivOO>()),
      root<Div_PR_OR::postPropagateConstVar>(226, K::Div_PR_OR, C, V, pair<kDivPO>()),
      root<Abs_PR::postPropagateVar>(228, K::Abs_PR, V, None, plain<kAbsP>()),
      root<Abs_PR::postPropagateAttr>(230, K::Abs_PR, A, None, plain<kAbsP>()),
      root<Abs_OR::postPropagateVar>(232, K::Abs_OR, V, None, plain<kAbsO>()),
      root<Abs_OR::postPropagateAttr>(234, K::Abs_OR, A, None, plain<kAbsO>()),
      // The n-ary sums and extrema: their emitters post the whole constraint on the result.
      openPattern(236, K::NaryMaxR, V, Emitter(naryMaxVar)),
      openPattern(237, K::NaryMaxR, A, Emitter(naryMaxAttr)),
      openPattern(238, K::NaryMinR, V, Emitter(naryMinVar)),
      openPattern(239, K::NaryMinR, A, Emitter(naryMinAttr)),
      openPattern(240, K::SumR, V, Emitter(SumR::postPropagateVar)),
      openPattern(241, K::SumR, A, Emitter(SumR::postPropagateAttr)),
      openPattern(242, K::SumR, Pr, Emitter(SumR::postPropagatePres)),
      openPattern(243, K::SumR, 180, Emitter(SumR::postPropagateTimesConstPres)),
      // Boolean kinds, carrying the enforce post of their shape.
      root<Not_PB::postPropagateVar>(244, K::Not_PB, V, None,
                                     boolOne<P::Present, Not_PB::postEnforceVar>()),
      root<Not_OB::postPropagateVar>(246, K::Not_OB, V, None,
                                     boolOne<P::First, Not_OB::postEnforceVar>()),
      root<Not_PB::postPropagatePres>(248, K::Not_PB, Pr, None,
                                      boolOne<P::Present, Not_PB::postEnforcePres>()),
      root<And_PB_PB::postPropagateVarVar>(
          250, K::And_PB_PB, V, V, boolPair<R::And, P::Present, And_PB_PB::postEnforceVarVar>()),
      root<And_PB_PB::postPropagatePresPres>(
          252, K::And_PB_PB, Pr, Pr,
          boolPair<R::And, P::Present, And_PB_PB::postEnforcePresPres>()),
      root<And_PB_PB::postPropagatePresVar>(
          254, K::And_PB_PB, Pr, V, boolPair<R::And, P::Present, And_PB_PB::postEnforcePresVar>()),
      root<And_PB_OB::postPropagateVarVar>(
          256, K::And_PB_OB, V, V, boolPair<R::And, P::Second, And_PB_OB::postEnforceVarVar>()),
      root<And_PB_OB::postPropagatePresVar>(
          258, K::And_PB_OB, Pr, V, boolPair<R::And, P::Second, And_PB_OB::postEnforcePresVar>()),
      root<And_OB_OB::postPropagateVarVar, 1>(
          260, K::And_OB_OB, V, V, boolPair<R::And, P::Both, And_OB_OB::postEnforceVarVar>()),
      root<And_PB_PB::postPropagateConstVar>(
          262, K::And_PB_PB, C, V, boolPair<R::And, P::Present, And_PB_PB::postEnforceConstVar>()),
      root<And_PB_OB::postPropagateConstVar>(
          264, K::And_PB_OB, C, V, boolPair<R::And, P::Second, And_PB_OB::postEnforceConstVar>()),
      root<Or_PB_PB::postPropagateVarVar>(
          266, K::Or_PB_PB, V, V, boolPair<R::Or, P::Present, Or_PB_PB::postEnforceVarVar>()),
      root<Or_PB_PB::postPropagatePresPres>(
          268, K::Or_PB_PB, Pr, Pr, boolPair<R::Or, P::Present, Or_PB_PB::postEnforcePresPres>()),
      root<Or_PB_PB::postPropagatePresVar>(
          270, K::Or_PB_PB, Pr, V, boolPair<R::Or, P::Present, Or_PB_PB::postEnforcePresVar>()),
      root<Or_PB_OB::postPropagateVarVar>(
          272, K::Or_PB_OB, V, V, boolPair<R::Or, P::Second, Or_PB_OB::postEnforceVarVar>()),
      root<Or_PB_OB::postPropagatePresVar>(
          274, K::Or_PB_OB, Pr, V, boolPair<R::Or, P::Second, Or_PB_OB::postEnforcePresVar>()),
      root<Or_OB_OB::postPropagateVarVar, 1>(
          276, K::Or_OB_OB, V, V, boolPair<R::Or, P::Both, Or_OB_OB::postEnforceVarVar>()),
      root<Or_PB_PB::postPropagateConstVar>(
          278, K::Or_PB_PB, C, V, boolPair<R::Or, P::Present, Or_PB_PB::postEnforceConstVar>()),
      root<Or_PB_OB::postPropagateConstVar>(
          280, K::Or_PB_OB, C, V, boolPair<R::Or, P::Second, Or_PB_OB::postEnforceConstVar>()),
      root<Eq_PB_PB::postPropagateVarVar>(
          282, K::Eq_PB_PB, V, V, boolPair<R::Eq, P::Present, Eq_PB_PB::postEnforceVarVar>()),
      root<Eq_PB_PB::postPropagatePresPres>(
          284, K::Eq_PB_PB, Pr, Pr, boolPair<R::Eq, P::Present, Eq_PB_PB::postEnforcePresPres>()),
      root<Eq_PB_PB::postPropagatePresVar>(
          286, K::Eq_PB_PB, Pr, V, boolPair<R::Eq, P::Present, Eq_PB_PB::postEnforcePresVar>()),
      root<Eq_PB_OB::postPropagateVarVar>(
          288, K::Eq_PB_OB, V, V, boolPair<R::Eq, P::Second, Eq_PB_OB::postEnforceVarVar>()),
      root<Eq_PB_OB::postPropagatePresVar>(
          290, K::Eq_PB_OB, Pr, V, boolPair<R::Eq, P::Second, Eq_PB_OB::postEnforcePresVar>()),
      root<Eq_OB_OB::postPropagateVarVar, 1>(
          292, K::Eq_OB_OB, V, V, boolPair<R::Eq, P::Both, Eq_OB_OB::postEnforceVarVar>()),
      root<Eq_PB_PB::postPropagateConstVar>(
          294, K::Eq_PB_PB, C, V, boolPair<R::Eq, P::Present, Eq_PB_PB::postEnforceConstVar>()),
      root<Eq_PB_OB::postPropagateConstVar>(
          296, K::Eq_PB_OB, C, V, boolPair<R::Eq, P::Second, Eq_PB_OB::postEnforceConstVar>()),
      root<Ne_PB_PB::postPropagateVarVar>(
          298, K::Ne_PB_PB, V, V, boolPair<R::Ne, P::Present, Ne_PB_PB::postEnforceVarVar>()),
      root<Ne_PB_PB::postPropagatePresPres>(
          300, K::Ne_PB_PB, Pr, Pr, boolPair<R::Ne, P::Present, Ne_PB_PB::postEnforcePresPres>()),
      root<Ne_PB_PB::postPropagatePresVar>(
          302, K::Ne_PB_PB, Pr, V, boolPair<R::Ne, P::Present, Ne_PB_PB::postEnforcePresVar>()),
      root<Ne_PB_OB::postPropagateVarVar>(
          304, K::Ne_PB_OB, V, V, boolPair<R::Ne, P::Second, Ne_PB_OB::postEnforceVarVar>()),
      root<Ne_PB_OB::postPropagatePresVar>(
          306, K::Ne_PB_OB, Pr, V, boolPair<R::Ne, P::Second, Ne_PB_OB::postEnforcePresVar>()),
      root<Ne_OB_OB::postPropagateVarVar, 1>(
          308, K::Ne_OB_OB, V, V, boolPair<R::Ne, P::Both, Ne_OB_OB::postEnforceVarVar>()),
      root<Ne_PB_PB::postPropagateConstVar>(
          310, K::Ne_PB_PB, C, V, boolPair<R::Ne, P::Present, Ne_PB_PB::postEnforceConstVar>()),
      root<Ne_PB_OB::postPropagateConstVar>(
          312, K::Ne_PB_OB, C, V, boolPair<R::Ne, P::Second, Ne_PB_OB::postEnforceConstVar>()),
      root<Nand_PB_PB::postPropagateVarVar>(
          314, K::Nand_PB_PB, V, V, boolPair<R::Nand, P::Present, Nand_PB_PB::postEnforceVarVar>()),
      root<Nand_PB_PB::postPropagatePresPres>(
          316, K::Nand_PB_PB, Pr, Pr,
          boolPair<R::Nand, P::Present, Nand_PB_PB::postEnforcePresPres>()),
      root<Nand_PB_PB::postPropagatePresVar>(
          318, K::Nand_PB_PB, Pr, V,
          boolPair<R::Nand, P::Present, Nand_PB_PB::postEnforcePresVar>()),
      root<Nand_PB_OB::postPropagateVarVar>(
          320, K::Nand_PB_OB, V, V, boolPair<R::Nand, P::Second, Nand_PB_OB::postEnforceVarVar>()),
      root<Nand_PB_OB::postPropagatePresVar>(
          322, K::Nand_PB_OB, Pr, V,
          boolPair<R::Nand, P::Second, Nand_PB_OB::postEnforcePresVar>()),
      root<Nand_OB_OB::postPropagateVarVar, 1>(
          324, K::Nand_OB_OB, V, V, boolPair<R::Nand, P::Both, Nand_OB_OB::postEnforceVarVar>()),
      root<Nand_PB_PB::postPropagateConstVar>(
          326, K::Nand_PB_PB, C, V,
          boolPair<R::Nand, P::Present, Nand_PB_PB::postEnforceConstVar>()),
      root<Nand_PB_OB::postPropagateConstVar>(
          328, K::Nand_PB_OB, C, V,
          boolPair<R::Nand, P::Second, Nand_PB_OB::postEnforceConstVar>()),
      root<Implies_PB_PB::postPropagateVarVar>(
          330, K::Implies_PB_PB, V, V,
          boolPair<R::Implies, P::Present, Implies_PB_PB::postEnforceVarVar>()),
      root<Implies_PB_PB::postPropagatePresPres>(
          332, K::Implies_PB_PB, Pr, Pr,
          boolPair<R::Implies, P::Present, Implies_PB_PB::postEnforcePresPres>()),
      root<Implies_PB_PB::postPropagatePresVar>(
          334, K::Implies_PB_PB, Pr, V,
          boolPair<R::Implies, P::Present, Implies_PB_PB::postEnforcePresVar>()),
      root<Implies_PB_OB::postPropagateVarVar>(
          336, K::Implies_PB_OB, V, V,
          boolPair<R::Implies, P::Second, Implies_PB_OB::postEnforceVarVar>()),
      root<Implies_PB_OB::postPropagatePresVar>(
          338, K::Implies_PB_OB, Pr, V,
          boolPair<R::Implies, P::Second, Implies_PB_OB::postEnforcePresVar>()),
      root<Implies_OB_PB::postPropagateVarVar>(340, K::Implies_OB_PB, V, V,
                                               impliedBy<Implies_OB_PB::postEnforceVarVar>()),
      root<Implies_OB_PB::postPropagateVarPres>(342, K::Implies_OB_PB, V, Pr,
                                                impliedBy<Implies_OB_PB::postEnforceVarPres>()),
      root<Implies_OB_OB::postPropagateVarVar, 1>(
          344, K::Implies_OB_OB, V, V,
          boolPair<R::Implies, P::Both, Implies_OB_OB::postEnforceVarVar>()),
      root<Implies_PB_PB::postPropagateConstVar>(
          346, K::Implies_PB_PB, C, V,
          boolPair<R::Implies, P::Present, Implies_PB_PB::postEnforceConstVar>()),
      root<Implies_PB_OB::postPropagateConstVar>(
          348, K::Implies_PB_OB, C, V,
          boolPair<R::Implies, P::Second, Implies_PB_OB::postEnforceConstVar>()),
      root<Implies_OB_PB::postPropagateVarConst>(350, K::Implies_OB_PB, V, C,
                                                 impliedBy<Implies_OB_PB::postEnforceVarConst>()),
      // Fused patterns name the ids they fuse: 12 x + y, 14 c + x, 20 c + a, 48 x - y, 50 c - x,
      // 62 a - a, 178 c * a, 202 x * y, 208 x / k, 210 a / k, 228 abs(x).
      root<Plus_PR_PR::postPropagateMinusConstVarDivAttr>(352, K::Plus_PR_PR, 50, 210,
                                                          pair<kPlusPP>()),
      root<Minus_PR_PR::postPropagateConstDivVar>(354, K::Minus_PR_PR, C, 208, pair<kMinusPP>()),
      root<Div_PR_C::postPropagatePlusConstAttr>(356, K::Div_PR_C, 20, None, single<kDivPC>()),
      root<InRange_PR::postPropagatePlusMinusConstVarDivAttr>(
          358, K::InRange_PR, 352, None,
          range<R::InRange, P::Present, InRange_PR::postEnforcePlusMinusConstVarDivAttr>()),
      root<Minus_PR_PR::postPropagateConstDivPlusConstAttr>(360, K::Minus_PR_PR, C, 356,
                                                            pair<kMinusPP>()),
      root<Plus_PR_PR::postPropagateMinusConstDivPlusConstAttrDivAttr>(362, K::Plus_PR_PR, 360, 210,
                                                                       pair<kPlusPP>()),
      root<InRange_PR::postPropagatePlusVarVar>(
          364, K::InRange_PR, 12, None,
          range<R::InRange, P::Present, InRange_PR::postEnforcePlusVarVar>()),
      openPattern(366, K::InRange_PR, 362,
                  range<R::InRange, P::Present,
                        InRange_PR::postEnforcePlusMinusConstDivPlusConstAttrDivAttr>()),
      root<Abs_PR::postPropagateMinusAttrAttr>(367, K::Abs_PR, 62, None, plain<kAbsP>()),
      root<Max_PR_PR::postPropagatePlusConstAttrConst>(369, K::Max_PR_PR, 20, C, pair<kMaxPP>()),
      root<Times_C_PR::postPropagateConstMaxPlusConstAttrConst>(371, K::Times_C_PR, C, 369,
                                                                pair<kTimesCP>()),
      root<Plus_PR_PR::postPropagateTimesConstAttrConst>(373, K::Plus_PR_PR, 178, C,
                                                         pair<kPlusPP>()),
      root<Max_PR_PR::postPropagatePlusConstVarConst>(375, K::Max_PR_PR, 14, C, pair<kMaxPP>()),
      root<Max_PR_PR::postPropagateConstPlusTimesConstAttrConst>(377, K::Max_PR_PR, C, 373,
                                                                 pair<kMaxPP>()),
      root<Times_PR_PR::postPropagateTimesVarVarVar, 2>(379, K::Times_PR_PR, 202, V,
                                                        pair<kTimesOfProduct>()),
      root<Minus_PR_PR::postPropagateVarAbsVar>(381, K::Minus_PR_PR, V, 228, pair<kMinusPP>()),
      root<Times_C_PR::postPropagateConstAbsVar>(383, K::Times_C_PR, C, 228, pair<kTimesCP>()),
      root<Abs_PR::postPropagateMinusVarVar>(385, K::Abs_PR, 48, None, plain<kAbsP>()),
      root<Minus_PR_PR::postPropagatePlusVarVarAbsVar>(387, K::Minus_PR_PR, 12, 228,
                                                       pair<kMinusPP>()),
      root<Minus_PR_PR::postPropagateVarTimesVarVar, 1>(389, K::Minus_PR_PR, V, 202,
                                                        pair<kMinusOfProduct>()),
      openPattern(391, K::InRange_PR, 381,
                  range<R::InRange, P::Present, InRange_PR::postEnforceMinusVarAbsVar>()),
      openPattern(392, K::InRange_PR, 387,
                  range<R::InRange, P::Present, InRange_PR::postEnforceMinusPlusVarVarAbsVar>()),
      openPattern(393, K::InRange_PR, 48,
                  range<R::InRange, P::Present, InRange_PR::postEnforceMinusVarVar>()),
      openPattern(394, K::InRange_PR, 389,
                  rangeOfProduct<InRange_PR::postEnforceMinusVarTimesVarVar>()),
  };
}

}  // namespace

// Returns the table as a read-only span. The vector it views lives until program exit, so the span
// stays valid after the call.
std::span<const PatternDescriptor> patternDescriptors() {
  // Built on the first call; C++ initialises a function-local static exactly once, even when the
  // first calls are concurrent.
  static const std::vector<PatternDescriptor> table = makeDescriptors();
  return table;
}

}  // namespace morvane::worker
