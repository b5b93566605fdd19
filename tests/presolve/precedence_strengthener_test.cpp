// Precedence strengthening from noOverlap and cumulative resources (transition times, lengths
// fixed or not, capacities, heights that may be absent), the precedence-energy constraints made
// from the ordered pairs, and the UsePrecedenceEnergy consistency error that leaves presolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/presolve/node_builders.h"
#include "model/presolve/precedence_strengthener.h"
#include "model/presolve/presolve.h"
#include "normalization_test_helpers.h"
#include "reader/read_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// Joins the references into one JSON array, so {0, 1} gives [{"ref":0},{"ref":1}]. The ternary
// puts a comma before every element except the first.
std::string psRefs(const std::vector<int>& refs) {
  std::string out = "[";
  for (size_t k = 0; k < refs.size(); ++k) out += (k ? "," : "") + ref(refs[k]);
  return out + "]";
}
// Builds a noOverlap over a sequenceVar of the referenced intervals. When types is given it
// becomes the sequence's second argument, and when matrix is given it becomes the noOverlap's
// second argument. The transition-time case passes both together.
std::string psNoOverlap(const std::vector<int>& refs, const std::string& types = "",
                        const std::string& matrix = "") {
  // The sequence text is left open so that the optional types argument can be appended before the
  // closing "]}".
  std::string sequence = R"({"func":"sequenceVar","args":[)" + psRefs(refs);
  if (!types.empty()) sequence += "," + types;
  sequence += "]}";
  return R"({"func":"noOverlap","args":[)" + sequence + (matrix.empty() ? "" : "," + matrix) +
         "]}";
}
// The height is inserted as raw text, so it can be a literal such as "2" or a reference built by
// ref().
std::string psPulse(int interval, const std::string& height) {
  return R"({"func":"pulse","args":[)" + ref(interval) + "," + height + "]}";
}
// The terms form a single array that is the only argument of cumulSum, hence the "[[" and "]]".
// For example, two pulses with capacity 3 give cumulLe(cumulSum([p0,p1]),3).
std::string psCumulLe(const std::vector<std::string>& terms, int capacity) {
  std::string list = "[";
  for (size_t k = 0; k < terms.size(); ++k) list += (k ? "," : "") + terms[k];
  return R"({"func":"cumulLe","args":[{"func":"cumulSum","args":[)" + list + "]]}," +
         std::to_string(capacity) + "]}";
}
// The form is the function name, such as "startBeforeStart". a and b become the first and second
// interval references, and a delay is appended as a third argument only when it is non-empty.
std::string psPrecedence(const std::string& form, int a, int b, const std::string& delay = "") {
  return R"({"func":")" + form + R"(","args":[)" + ref(a) + "," + ref(b) +
         (delay.empty() ? "" : "," + delay) + "]}";
}

// The root precedences as "form(first,second,delay)", the delay a constant, a name or max(.,.).
std::vector<std::string> psPrecedences(const Normalizing& n) {
  // Indexed directly by precedenceType at the push_back below, so the order of these names must
  // follow the numeric values of that field.
  static const char* forms[] = {"endBeforeEnd", "endBeforeStart", "startBeforeEnd",
                                "startBeforeStart", "endAtEnd", "endAtStart", "startAtEnd",
                                "startAtStart"};
  // Renders the delay argument. A null delay gives "", which drops the ",delay" part from the
  // output. A constant gives its minimum. IntMax2 gives max(<name of first argument>, <minimum of
  // second>), with "?" for an unnamed first argument. Any other node gives its name, or "?".
  auto text = [&](AstNode* d) -> std::string {
    if (d == nullptr) return "";
    if (d->kind == AstKind::IntConst) return std::to_string(minOf(d));
    if (d->kind == AstKind::IntMax2) {
      std::string a = n.model.nodeName(d->arg(0)) ? *n.model.nodeName(d->arg(0)) : "?";
      return "max(" + a + "," + std::to_string(minOf(d->arg(1))) + ")";
    }
    const std::string* name = n.model.nodeName(d);
    return name != nullptr ? *name : "?";
  };
  std::vector<std::string> out;
  // roots() yields the precedences in id order, so a case's expected list must follow node ids.
  // For example, an added endBeforeStart comes after the original it sits beside.
  for (AstNode* p : n.roots(AstKind::Precedence)) {
    // arg(2) is null when the precedence carries no delay, and text() then returns "".
    const std::string delay = text(p->arg(2));
    out.push_back(std::string(forms[p->as<AstPrecedence>()->precedenceType]) + "(" +
                  *n.model.nodeName(p->arg(0)) + "," + *n.model.nodeName(p->arg(1)) +
                  (delay.empty() ? "" : "," + delay) + ")");
  }
  return out;
}

using PsStrings = std::vector<std::string>;

// Every case has x as ref 0 and y as ref 1, one resource, and one precedence from x to y, and it
// runs only PrecedenceStrengthener. In "the gap alone", y starts no earlier than x, both have
// length at least 1, and they cannot overlap, so startBeforeStart becomes endBeforeStart. With
// delay delta in [0,20] and x fixed at 10, y's start is at least x's start plus max(delta,10).
TEST(PrecedenceStrengthenerTest, PrecedencesTightenedByTheirResources) {
  // Setting both bounds to 10 fixes x's length, which the max(delta,10) rewrite needs. With
  // lengths 5..10 the case instead expects the original to stay and an endBeforeStart to be added
  // beside it.
  const std::string fixed10 = R"("lengthMin":10,"lengthMax":10)";
  const std::string delta = R"({"func":"intVar","args":[],"min":0,"max":20,"name":"delta"})";
  struct Case {
    const char* what;
    // Further variables, such as delta or the variable heights, follow as refs 2 and 3.
    std::string refs;  // x is ref 0, y ref 1
    std::string model;
    PsStrings expected;
  };
  // In the cumul cases, x and y act as a disjunctive pair only when their minimum heights add up
  // to more than the capacity. For example, 2+2=4>3 tightens the precedence, while 2+2=4≤4 leaves
  // it. The variable height in [2,3] counts as 2, so 2+2>3. A step term, or a height whose minimum
  // is -1, stops every pair from being derived from that cumul.
  const Case cases[] = {
      {"transition time 5 from x's type to y's",
       namedInterval("x", R"("lengthMin":1)") + "," + namedInterval("y", R"("lengthMin":1)"),
       psNoOverlap({0, 1}, "[0,1]", "[[0,5],[0,0]]") + "," + psPrecedence("endBeforeStart", 0, 1),
       {"endBeforeStart(x,y,5)"}},
      {"the gap alone implies the precedence",
       namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)"),
       psNoOverlap({0, 1}) + "," + psPrecedence("startBeforeStart", 0, 1),
       {"endBeforeStart(x,y)"}},
      {"fixed lengths: the delay becomes a maximum",
       namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)") + "," + delta,
       psNoOverlap({0, 1}) + "," + psPrecedence("startBeforeStart", 0, 1, ref(2)),
       {"startBeforeStart(x,y,max(delta,10))"}},
      {"a length not fixed: endBeforeStart added beside",
       namedInterval("x", R"("lengthMin":5,"lengthMax":10)") + "," + namedInterval("y", R"("lengthMin":6)") +
           "," + delta,
       psNoOverlap({0, 1}) + "," + psPrecedence("startBeforeStart", 0, 1, ref(2)),
       {"startBeforeStart(x,y,delta)", "endBeforeStart(x,y)"}},
      {"y may have length 0: y may come first",
       namedInterval("x", fixed10) + "," + namedInterval("y", ""),
       psNoOverlap({0, 1}) + "," + psPrecedence("startBeforeStart", 0, 1),
       {"startBeforeStart(x,y)"}},
      {"heights 2 and 2 over capacity 3",
       namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)"),
       psCumulLe({psPulse(0, "2"), psPulse(1, "2")}, 3) + "," +
           psPrecedence("startBeforeStart", 0, 1),
       {"endBeforeStart(x,y)"}},
      {"heights 2 and 2 within capacity 4",
       namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)"),
       psCumulLe({psPulse(0, "2"), psPulse(1, "2")}, 4) + "," +
           psPrecedence("startBeforeStart", 0, 1),
       {"startBeforeStart(x,y)"}},
      // Was raising the gap: an absent height adds nothing, so both pulses may overlap.
      {"optional heights give no resource use",
       namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)") + "," +
           R"({"func":"intVar","args":[],"min":2,"max":2,"status":0},)" +
           R"({"func":"intVar","args":[],"min":2,"max":2,"status":0})",
       psCumulLe({psPulse(0, ref(2)), psPulse(1, ref(3))}, 3) + "," +
           psPrecedence("startBeforeStart", 0, 1),
       {"startBeforeStart(x,y)"}},
      {"present variable heights count their minimum",
       namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)") + "," +
           R"({"func":"intVar","args":[],"min":2,"max":3})",
       psCumulLe({psPulse(0, ref(2)), psPulse(1, "2")}, 3) + "," +
           psPrecedence("startBeforeStart", 0, 1),
       {"endBeforeStart(x,y)"}},
      {"a step term: no resource uses at all",
       namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)"),
       psCumulLe({psPulse(0, "2"), psPulse(1, "2"),
                  R"({"func":"stepAtStart","args":[)" + ref(0) + ",1]}"},
                 3) +
           "," + psPrecedence("startBeforeStart", 0, 1),
       {"startBeforeStart(x,y)"}},
      {"a height that may be negative: no resource uses at all",
       namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)") + "," +
           R"({"func":"intVar","args":[],"min":-1,"max":2})",
       psCumulLe({psPulse(0, "2"), psPulse(1, "2"), psPulse(0, ref(2))}, 3) + "," +
           psPrecedence("startBeforeStart", 0, 1),
       {"startBeforeStart(x,y)"}},
      {"an At form is never changed", namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)"),
       psNoOverlap({0, 1}) + "," + psPrecedence("startAtStart", 0, 1),
       {"startAtStart(x,y)"}},
      {"an optional delay is never changed",
       namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)") + "," +
           R"({"func":"intVar","args":[],"min":0,"max":3,"status":0,"name":"od"})",
       psNoOverlap({0, 1}) + "," + psPrecedence("startBeforeStart", 0, 1, ref(2)),
       {"startBeforeStart(x,y,od)"}},
      {"a precedence of an interval with itself is never changed",
       namedInterval("x", fixed10) + "," + namedInterval("y", R"("lengthMin":1)"),
       psNoOverlap({0, 1}) + "," + psPrecedence("startBeforeEnd", 0, 0), {"startBeforeEnd(x,x)"}},
  };
  // Each case builds a fresh Normalizing from its own document, so no rewrite carries over between
  // cases.
  for (const Case& c : cases) {
    Normalizing n(c.model, c.refs);
    ASSERT_EQ(n.run<PrecedenceStrengthener>(), PresolveStatus::Ok) << c.what;
    // The model text is printed on a mismatch so that the rewritten form can be read directly.
    EXPECT_EQ(psPrecedences(n), c.expected) << c.what << "\n" << n.text();
  }
}

// The precedence-energy roots as "before t cap 1: a/1 b/1" (task/height sorted by name); the
// tasks themselves come in node-id order.
PsStrings psEnergies(const Normalizing& n) {
  // Each energy root has the pivot interval in arg(0), the task list in arg(1), and an AstIntArray
  // of heights in arg(2), matched to the tasks by index k.
  PsStrings out;
  for (AstNode* e : n.roots(AstKind::PrecedenceEnergy)) {
    const AstPrecedenceEnergy* p = e->as<AstPrecedenceEnergy>();
    // Made beside the precedences it came from: the conversion does not post them again.
    EXPECT_EQ(p->besidePrecedences, 1);
    // isAfter selects the wording: nonzero means the tasks come after the pivot, as with s
    // preceding a and b.
    std::string text = std::string(p->isAfter != 0 ? "after " : "before ") +
                       *n.model.nodeName(e->arg(0)) + " cap " + std::to_string(p->capacity) + ":";
    const AstIntArray* heights = e->arg(2)->as<AstIntArray>();
    AstNode* tasks = e->arg(1);
    PsStrings items;
    for (uint32_t k = 0; k < tasks->argCount; ++k) {
      // Checks that task ids strictly increase, which rules out duplicates and any order other
      // than node ids.
      EXPECT_TRUE(k == 0 || tasks->arg(k - 1)->id < tasks->arg(k)->id);
      items.push_back(*n.model.nodeName(tasks->arg(k)) + "/" +
                      std::to_string(heights->values()[k]));
    }
    // Sorting only the printed items makes the expected strings read alphabetically, independent
    // of which task got the lower id.
    std::sort(items.begin(), items.end());
    for (const std::string& item : items) text += " " + item;
    out.push_back(text);
  }
  return out;
}

// Energy roots need at least two tasks, each ordered against the same pivot and unable to overlap
// pairwise. A noOverlap gives capacity 1 and height 1. A single ordered pair, or heights 1+1
// within capacity 2, gives nothing. Heights 2+1 exceed capacity 2, so those two tasks form one
// root with capacity 2.
TEST(PrecedenceStrengthenerTest, PrecedenceEnergyFromOrderedPairs) {
  // refs: a 0, b 1, c 2 (length at least 1), t 3, s 4.
  const std::string one = R"("lengthMin":1)";
  const std::string refs = namedInterval("a", one) + "," + namedInterval("b", one) + "," + namedInterval("c", one) +
                           "," + namedInterval("t", one) + "," + namedInterval("s", one);
  struct Case {
    const char* what;
    uint32_t use;
    std::string model;
    PsStrings expected;
  };
  // The three precedences endBeforeStart(a,t), (b,t), (c,t) put a, b and c all before t.
  const std::string before3 = psPrecedence("endBeforeStart", 0, 3) + "," +
                              psPrecedence("endBeforeStart", 1, 3) + "," +
                              psPrecedence("endBeforeStart", 2, 3);
  const Case cases[] = {
      {"three tasks of a noOverlap before t", 1, psNoOverlap({0, 1, 2}) + "," + before3,
       {"before t cap 1: a/1 b/1 c/1"}},
      {"the same with UsePrecedenceEnergy 0", 0, psNoOverlap({0, 1, 2}) + "," + before3, {}},
      {"s before two tasks of a noOverlap", 1,
       psNoOverlap({0, 1}) + "," + psPrecedence("endBeforeStart", 4, 0) + "," +
           psPrecedence("endBeforeStart", 4, 1),
       {"after s cap 1: a/1 b/1"}},
      {"one ordered pair", 1, psNoOverlap({0, 1, 2}) + "," + psPrecedence("endBeforeStart", 0, 3),
       {}},
      {"heights 1 and 1 do not exceed capacity 2", 1,
       psCumulLe({psPulse(0, "1"), psPulse(1, "1")}, 2) + "," +
           psPrecedence("endBeforeStart", 0, 3) + "," + psPrecedence("endBeforeStart", 1, 3),
       {}},
      {"heights 2 and 1 exceed capacity 2", 1,
       psCumulLe({psPulse(0, "2"), psPulse(1, "1")}, 2) + "," +
           psPrecedence("endBeforeStart", 0, 3) + "," + psPrecedence("endBeforeStart", 1, 3),
       {"before t cap 2: a/2 b/1"}},
  };
  for (const Case& c : cases) {
    Normalizing n(c.model, refs);
    // Only the template is set and no overrides are added, so every worker reads the same value
    // and the getter raises no error.
    n.parameters.workerTemplate.usePrecedenceEnergy = c.use;
    ASSERT_EQ(n.run<PrecedenceStrengthener>(), PresolveStatus::Ok) << c.what;
    EXPECT_EQ(psEnergies(n), c.expected) << c.what << "\n" << n.text();
    // Every energy root must be present, not optional or absent.
    for (AstNode* e : n.roots(AstKind::PrecedenceEnergy)) {
      EXPECT_EQ(e->presenceStatus(), Present) << c.what;
    }
  }
}

// Workers that disagree on UsePrecedenceEnergy: the getter's error leaves the pass after its
// rewrites, and leaves presolve, which frees its copy of the model.
TEST(PrecedenceStrengthenerTest, DisagreeingWorkersLeavePresolve) {
  const std::string message = "Parameter UsePrecedenceEnergy has different values for different "
                              "workers.";
  const std::string refs = namedInterval("x", R"("lengthMin":10,"lengthMax":10)") + "," +
                           namedInterval("y", R"("lengthMin":1)");
  const std::string model = psNoOverlap({0, 1}) + "," + psPrecedence("startBeforeStart", 0, 1);
  Normalizing n(model, refs);
  // The override copies the template and then changes only usePrecedenceEnergy. The test expects
  // an error, so it relies on the template's default being other than 1.
  n.parameters.workerOverrides.push_back(n.parameters.workerTemplate);
  n.parameters.workerOverrides[0].usePrecedenceEnergy = 1;
  try {
    // The expected exception must come from inside run, which is why reaching the next line counts
    // as a failure.
    n.run<PrecedenceStrengthener>();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), message);
  }
  // The startBeforeStart-to-endBeforeStart rewrite from the gap case must already be in the model,
  // even though the pass threw.
  EXPECT_EQ(psPrecedences(n), PsStrings{"endBeforeStart(x,y)"});

  // Repeats the conflict through the full presolve entry point on a fresh read of the same
  // document. This time the two overrides are the ones that differ.
  ReadResult read = readText(document(model, refs));
  ASSERT_EQ(read.error, "");
  Parameters parameters;
  parameters.workerOverrides.push_back(parameters.workerTemplate);
  parameters.workerOverrides.push_back(parameters.workerTemplate);
  parameters.workerOverrides[1].usePrecedenceEnergy = 1;
  RecordingReporter reporter;
  const Deadline deadline = NoDeadline;
  try {
    // presolve must let the exception through unchanged, with the same message the getter produced
    // in the direct run.
    presolve(*read.model, parameters, &reporter, &deadline);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), message);
  }
}

}  // namespace
}  // namespace morvane::model
