/*
 * Writes a model's expression graph in one of two forms, a text form and a script form of calls on
 * `m.`, choosing per kind from two compile-time tables: precedence levels for the operators, and a
 * shape and names for every kind that carries no stored values. Printing never recurses:
 * `printNode` writes a node's opening text at once and pushes the rest (operands, separators,
 * closing text) on `stack_` in reverse order, and `print` pops and writes them until the stack is
 * empty. `printOperand` decides for each operand whether to write a reference instead of the node
 * and whether it needs parentheses.
 */
#include "model/writer/model_printer.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <ostream>

#include "model/model.h"

namespace morvane::model {

namespace {

constexpr uint32_t kindIndex(AstKind kind) { return static_cast<uint32_t>(kind); }

// Levels of the kinds BoolNot (18) to CumulGe (97); every other kind is 0.
constexpr uint32_t FirstLevelKind = kindIndex(AstKind::BoolNot);
constexpr uint32_t LastLevelKind = kindIndex(AstKind::CumulGe);

// Lower levels bind tighter: 1 for prefix minus and not, 2 multiplicative, 3 additive, 4 ordering
// comparisons, 5 equalities and implication, 6 and, 7 or. Kinds inside the range that are not set
// here stay 0 and never get parentheses.
constexpr std::array<uint8_t, LastLevelKind - FirstLevelKind + 1> makeLevelTable() {
  std::array<uint8_t, LastLevelKind - FirstLevelKind + 1> table{};
  auto set = [&table](AstKind kind, uint8_t level) {
    table[kindIndex(kind) - FirstLevelKind] = level;
  };
  for (AstKind k : {AstKind::BoolNot, AstKind::IntNeg, AstKind::FloatNeg, AstKind::CumulNeg}) {
    set(k, 1);
  }
  for (AstKind k : {AstKind::IntTimes, AstKind::IntDiv, AstKind::Modulo, AstKind::FloatTimes,
                    AstKind::FloatDiv}) {
    set(k, 2);
  }
  for (AstKind k : {AstKind::IntPlus, AstKind::IntMinus, AstKind::FloatPlus, AstKind::FloatMinus,
                    AstKind::CumulPlus, AstKind::CumulMinus}) {
    set(k, 3);
  }
  for (AstKind k :
       {AstKind::IntLt, AstKind::IntLe, AstKind::IntGt, AstKind::IntGe, AstKind::FloatLt,
        AstKind::FloatLe, AstKind::FloatGt, AstKind::FloatGe, AstKind::CumulLe, AstKind::CumulGe}) {
    set(k, 4);
  }
  for (AstKind k : {AstKind::BoolImplies, AstKind::BoolEq, AstKind::BoolNe, AstKind::IntEq,
                    AstKind::IntNe, AstKind::FloatEq, AstKind::FloatNe}) {
    set(k, 5);
  }
  set(AstKind::BoolAnd, 6);
  set(AstKind::BoolOr, 7);
  return table;
}

// Built at compile time, like formTable below.
constexpr auto levelTable = makeLevelTable();

// How the kinds without stored values are written.
enum class Shape : uint8_t {
  Custom,  // written by its own case in printNode
  Call,    // name(x, y, ...) in both forms; arguments from `minArgs` on only when present
  Infix,   // text: x op y; script: m.name(x, y)
  Prefix,  // text: op x; script: m.name(x)
};

struct KindForm {
  Shape shape = Shape::Custom;
  const char* script = nullptr;
  const char* text = nullptr;  // call name, or operator text
  uint8_t minArgs = 0;
  uint8_t maxArgs = 0;
};

// Indexed by kind; kinds not set here keep the default Shape::Custom and are written by the switch
// in printNode. The script name and the text name may differ, as min2 is written min in text.
constexpr std::array<KindForm, AstKindCount> makeFormTable() {
  std::array<KindForm, AstKindCount> t{};
  auto call = [&t](AstKind k, const char* script, const char* text, uint8_t n,
                   uint8_t maxArgs = 0) {
    // A maxArgs of zero means exactly n arguments; SequenceVar and NoOverlap take one required
    // argument and one optional argument.
    t[kindIndex(k)] = KindForm{Shape::Call, script, text, n, maxArgs == 0 ? n : maxArgs};
  };
  auto infix = [&t](AstKind k, const char* script, const char* op) {
    t[kindIndex(k)] = KindForm{Shape::Infix, script, op, 2, 2};
  };
  auto prefix = [&t](AstKind k, const char* script, const char* op) {
    t[kindIndex(k)] = KindForm{Shape::Prefix, script, op, 1, 1};
  };
  prefix(AstKind::BoolNot, "not", "!");
  infix(AstKind::BoolOr, "or", " || ");
  infix(AstKind::BoolAnd, "and", " && ");
  infix(AstKind::BoolImplies, "implies", " => ");
  infix(AstKind::BoolEq, "_eq", " == ");
  infix(AstKind::BoolNe, "_ne", " != ");
  call(AstKind::BoolNand, "_nand", "boolNand", 2);
  call(AstKind::IntPresenceOf, "presenceOf", "presenceOf", 1);
  prefix(AstKind::IntNeg, "neg", "-");
  infix(AstKind::IntPlus, "plus", " + ");
  infix(AstKind::IntMinus, "minus", " - ");
  infix(AstKind::IntTimes, "times", "*");
  infix(AstKind::IntDiv, "div", " div ");
  infix(AstKind::Modulo, "_modulo", "%");
  call(AstKind::IntIdentity, "identity", "identity", 2);
  infix(AstKind::IntEq, "eq", " == ");
  infix(AstKind::IntNe, "ne", " != ");
  infix(AstKind::IntLt, "lt", " < ");
  infix(AstKind::IntLe, "le", " <= ");
  infix(AstKind::IntGt, "gt", " > ");
  infix(AstKind::IntGe, "ge", " >= ");
  call(AstKind::IntAbs, "abs", "abs", 1);
  call(AstKind::IntMin2, "min2", "min", 2);
  call(AstKind::IntMax2, "max2", "max", 2);
  call(AstKind::IntSquare, "_square", "square", 1);
  call(AstKind::IntSum, "sum", "sum", 1);
  call(AstKind::IntMax, "max", "max", 1);
  call(AstKind::IntMin, "min", "min", 1);
  call(AstKind::IntElement, "_element", "element", 2);
  call(AstKind::IntExprElement, "_exprElement", "element", 2);
  prefix(AstKind::FloatNeg, "_floatNeg", "-");
  infix(AstKind::FloatPlus, "_floatPlus", " + ");
  infix(AstKind::FloatMinus, "_floatMinus", " - ");
  infix(AstKind::FloatTimes, "_floatTimes", "*");
  infix(AstKind::FloatDiv, "_floatDiv", "/");
  infix(AstKind::FloatEq, "_floatEq", " == ");
  infix(AstKind::FloatNe, "_floatNe", " != ");
  infix(AstKind::FloatLt, "_floatLt", " < ");
  infix(AstKind::FloatLe, "_floatLe", " <= ");
  infix(AstKind::FloatGt, "_floatGt", " > ");
  infix(AstKind::FloatGe, "_floatGe", " >= ");
  call(AstKind::FloatAbs, "_floatAbs", "abs", 1);
  call(AstKind::FloatSquare, "_floatSquare", "square", 1);
  call(AstKind::FloatMin2, "_floatMin2", "min", 2);
  call(AstKind::FloatMax2, "_floatMax2", "max", 2);
  call(AstKind::FloatSum, "_floatSum", "sum", 1);
  call(AstKind::FloatMax, "_floatMax", "max", 1);
  call(AstKind::FloatMin, "_floatMin", "min", 1);
  call(AstKind::FloatElement, "_floatElement", "element", 2);
  call(AstKind::IntLexLe, "lexLe", "lexicographic", 2);
  call(AstKind::IntLexLt, "lexLt", "strictLexicographic", 2);
  call(AstKind::IntLexGe, "lexGe", "intLexGe", 2);
  call(AstKind::IntLexGt, "lexGt", "intLexGt", 2);
  call(AstKind::IntervalPresenceOf, "presenceOf", "presenceOf", 1);
  call(AstKind::OverlapLength, "_overlapLength", "overlapLength", 2);
  call(AstKind::AlternativeCost, "_alternativeCost", "intAlternativeCost", 3);
  call(AstKind::Alternative, "alternative", "alternative", 2);
  call(AstKind::Span, "span", "span", 2);
  call(AstKind::SequenceVar, "sequenceVar", "sequenceVar", 1, 2);
  call(AstKind::NoOverlap, "_noOverlap", "noOverlap", 1, 2);
  call(AstKind::Pulse, "pulse", "pulse", 2);
  infix(AstKind::CumulPlus, "cumulPlus", " + ");
  infix(AstKind::CumulMinus, "cumulMinus", " - ");
  prefix(AstKind::CumulNeg, "cumulNeg", "-");
  call(AstKind::CumulSum, "cumulSum", "sum", 1);
  call(AstKind::StepFunctionSum, "stepFunctionSum", "intStepFunctionSum", 2);
  call(AstKind::StepFunctionEval, "stepFunctionEval", "intStepFunctionEval", 2);
  call(AstKind::ForbidExtent, "forbidExtent", "forbidExtent", 2);
  call(AstKind::ForbidStart, "forbidStart", "forbidStart", 2);
  call(AstKind::ForbidEnd, "forbidEnd", "forbidEnd", 2);
  call(AstKind::NoGood, "_noGood", "noGood", 1);
  return t;
}

constexpr auto formTable = makeFormTable();

// A name chosen by a stored code. The model reader stores no other codes; an unknown one falls
// back to the first name rather than reading outside the list.
template <size_t N>
const char* pickName(const char* const (&names)[N], int32_t code) {
  assert(code >= 0 && static_cast<size_t>(code) < N);
  return code >= 0 && static_cast<size_t>(code) < N ? names[code] : names[0];
}

// Indexed by AstPrecedence::precedenceType.
constexpr const char* precedenceNames[] = {"endBeforeEnd",     "endBeforeStart", "startBeforeEnd",
                                           "startBeforeStart", "endAtEnd",       "endAtStart",
                                           "startAtEnd",       "startAtStart"};
// Indexed by the decision node's variant; the text form skips the leading underscore of these
// names.
constexpr const char* decisionIntVarBoundNames[] = {"_decisionPresentLE", "_decisionOptionalGT",
                                                    "_decisionPresentGE", "_decisionOptionalLT"};
constexpr const char* decisionIntervalVarBoundNames[] = {
    "_decisionPresentStartLE",  "_decisionOptionalStartGT", "_decisionPresentStartGE",
    "_decisionOptionalStartLT", "_decisionPresentEndLE",    "_decisionOptionalEndGT",
    "_decisionPresentEndGE",    "_decisionOptionalEndLT"};

// ASCII letters, digits and underscore only; any other byte, including each byte of a multibyte
// UTF-8 character, fails.
bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// True when suffix is empty, and false when text is shorter than suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A negative variable index marks an auxiliary variable, written with an underscore name in text
// and with an auxiliary constructor in script.
bool isAuxiliary(int32_t varIndex) { return varIndex < 0; }

}  // namespace

// Kinds outside BoolNot..CumulGe have no entry in the table and give 0, meaning that they are not
// operators.
uint8_t operatorPrecedence(AstKind kind) {
  const uint32_t k = kindIndex(kind);
  return k >= FirstLevelKind && k <= LastLevelKind ? levelTable[k - FirstLevelKind] : 0;
}

// The root goes to printNode directly, so it is written in full, never as a reference and never in
// parentheses, even when it is shared or named; everything else passes through the stack, last in,
// first out.
void ModelPrinter::print(AstNode* node) {
  printNode(node);
  while (!stack_.empty()) {
    const PrintItem item = stack_.back();
    stack_.pop_back();
    visit(item);
  }
}

// A node item goes through printOperand with the context it was pushed with, which may open
// parentheses or write a reference.
void ModelPrinter::visit(const PrintItem& item) {
  switch (item.tag) {
    case PrintItem::Tag::Node:
      printOperand(item.node, item.context);
      break;
    case PrintItem::Tag::Text:
      stream_ << item.text;
      break;
    case PrintItem::Tag::Integer:
      stream_ << item.integer;
      break;
    case PrintItem::Tag::Double:
      writeDouble(item.real);
      break;
    case PrintItem::Tag::Bool:
      writeBool(item.flag);
      break;
  }
}

void ModelPrinter::writeDouble(double value) {
  // Deliberately not restored: everything written later on the stream keeps 17 digits.
  stream_.precision(17);
  stream_ << value;
}

void ModelPrinter::writeBool(bool value) {
  if (isScript()) {
    stream_ << (value ? "True" : "False");
  } else {
    stream_ << (value ? "true" : "false");
  }
}

void ModelPrinter::printOperand(AstNode* node, uint32_t context) {
  // A missing required argument cannot come from the reader; writing nothing beats a crash.
  assert(node != nullptr);
  if (node == nullptr) return;
  const AstKind kind = node->kind;
  // Named nodes and every variable are written as references, never expanded in place.
  if (node->model->nodeName(node) != nullptr || kind == AstKind::BoolVar ||
      kind == AstKind::IntVar || kind == AstKind::IntervalVar) {
    printReference(node);
    return;
  }
  // A node used more than once is written as a reference, except for constants, which are repeated
  // inline, and except for nodes flagged NoSharedSlotFlag, unless they also carry
  // UnlinkedArgsFlag.
  if (node->useCount > 1 && kind != AstKind::BoolConst && kind != AstKind::IntConst &&
      kind != AstKind::FloatConst &&
      (!node->hasFlag(AstNode::NoSharedSlotFlag) || node->hasFlag(AstNode::UnlinkedArgsFlag))) {
    printReference(node);
    return;
  }
  const uint32_t level = operatorPrecedence(kind);
  // Parentheses go around an operator that binds looser than its context. Example: for a - (b -
  // c), the right operand of IntMinus (level 3) gets context 2, and 3 > 2; for a - b - c, the left
  // operand gets context 3 and no parentheses. A comparison directly on an equality's left side is
  // also wrapped: IntEq(IntLt(a, b), c) prints (a < b) == c.
  if (level > 0 && (level > context || (level == 4 && context == 5))) {
    // The closing parenthesis is pushed before printNode pushes the node's own pieces, so it pops
    // after all of them.
    stream_ << '(';
    pushText(")");
  }
  printNode(node);
}

void ModelPrinter::printReference(const AstNode* node) {
  char suffix[16];
  // The suffix is _<id> in text and $<id> in script: node 12 gives _12 or $12.
  const int length = std::snprintf(suffix, sizeof suffix, "%c%u", isScript() ? '$' : '_', node->id);
  const std::string_view suffixText(suffix, static_cast<size_t>(length));
  if (const std::string* name = node->model->nodeName(node); name != nullptr) {
    printUserName(*name, suffixText, true);
    return;
  }
  // An unnamed node is written as its type's name followed by the suffix.
  stream_ << astTypeName(node->type) << suffixText;
}

void ModelPrinter::printUserName(std::string_view name, std::string_view suffix,
                                 bool identifier) {
  // A name that already ends in its suffix, as x_3 for node 3 in text, does not get a second one.
  const bool hasSuffix = endsWith(name, suffix);
  if (isScript()) {
    // An identifier cannot begin with a digit: "1abc" is declared as _1abc$0.
    bool first = true;
    // Characters outside [A-Za-z0-9_] are dropped: the name "a b" of node 3 becomes ab$3.
    for (char c : name) {
      if (!isIdentifierChar(c)) continue;
      if (first && identifier && c >= '0' && c <= '9') stream_ << '_';
      first = false;
      stream_ << c;
    }
    if (!hasSuffix) stream_ << suffix;
    return;
  }
  // Text keeps a name made only of identifier characters as it is; any other name is quoted and
  // escaped, with the suffix inside the quotes, so "a b" of node 3 prints as "a b_3" with its
  // quotes.
  bool plain = true;
  for (char c : name) plain = plain && isIdentifierChar(c);
  if (plain) {
    stream_ << name;
    if (!hasSuffix) stream_ << suffix;
    return;
  }
  stream_ << '"';
  writeEscapedString(stream_, name);
  if (!hasSuffix) stream_ << suffix;
  stream_ << '"';
}

void ModelPrinter::printCall(const char* name, const PrintItem* entries, uint32_t count) {
  if (isScript()) stream_ << "m.";
  stream_ << name << '(';
  // The head is written now and ")" is pushed first, then the entries from last to first with ", "
  // between them, so they pop as entry 0, ", ", entry 1, ..., ")". With a count of 0 the result is
  // name().
  pushText(")");
  for (uint32_t i = count; i-- > 0;) {
    push(entries[i]);
    if (i > 0) pushText(", ");
  }
}

void ModelPrinter::printArrayForm(AstNode* node) {
  // A script's array literal needs no type word, and one before "[]" would not parse.
  if (node->argCount == 0 && isScript()) {
    stream_ << "[]";
    return;
  }
  // Text marks an empty array with its type; every type not listed, SearchDecisionArray among
  // them, falls to the last form.
  if (node->argCount == 0) {
    switch (node->type) {
      case AstType::IntExprArray:
        stream_ << "intExprArray[]";
        break;
      case AstType::FloatExprArray:
        stream_ << "floatExprArray[]";
        break;
      case AstType::IntervalVarArray:
        stream_ << "intervalVarArray[]";
        break;
      case AstType::CumulExprArray:
        stream_ << "cumulExprArray[]";
        break;
      default:
        stream_ << "searchDecisionArray[]";
        break;
    }
    return;
  }
  stream_ << '[';
  pushText("]");
  // Elements are pushed from last to first so that they print in order; each one is a full
  // operand, so shared or named elements become references.
  for (uint32_t i = node->argCount; i-- > 0;) {
    pushOperand(node->arg(i), NoEnclosingOperator);
    if (i > 0) pushText(", ");
  }
}

void ModelPrinter::printNode(AstNode* node) {
  const AstKind kind = node->kind;
  const KindForm& form = formTable[kindIndex(kind)];
  const bool script = isScript();
  // Gives null past argCount, so an optional trailing argument reads as missing instead of being
  // read out of bounds.
  auto arg = [node](uint32_t i) { return i < node->argCount ? node->arg(i) : nullptr; };
  auto operand = [&arg](uint32_t i) { return PrintItem::ofNode(arg(i), NoEnclosingOperator); };

  switch (form.shape) {
    case Shape::Call: {
      PrintItem entries[3] = {PrintItem::ofText(""), PrintItem::ofText(""), PrintItem::ofText("")};
      uint32_t count = 0;
      // Stops at the first missing argument past minArgs; a missing required argument still gets
      // an entry, a null node that printOperand writes as nothing. At most three entries fit, and
      // 3 (AlternativeCost) is the largest maxArgs in the table.
      for (uint32_t i = 0; i < form.maxArgs; ++i) {
        AstNode* a = arg(i);
        if (i >= form.minArgs && a == nullptr) break;
        entries[count++] = PrintItem::ofNode(a, NoEnclosingOperator);
      }
      printCall(script ? form.script : form.text, entries, count);
      return;
    }
    case Shape::Infix:
      if (script) {
        const PrintItem entries[] = {operand(0), operand(1)};
        printCall(form.script, entries, 2);
      } else {
        const uint32_t level = operatorPrecedence(kind);
        // Pushed as right operand, operator, left operand, so they pop as left, operator, right;
        // the right operand's context is one level tighter, which keeps chains left-associative.
        pushOperand(arg(1), level - 1);
        pushText(form.text);
        pushOperand(arg(0), level);
      }
      return;
    case Shape::Prefix:
      if (script) {
        const PrintItem entries[] = {operand(0)};
        printCall(form.script, entries, 1);
      } else {
        stream_ << form.text;
        // Context 1 wraps any operand of level 2 or more, giving -(a + b).
        pushOperand(arg(0), 1);
      }
      return;
    case Shape::Custom:
      break;
  }

  switch (kind) {
    case AstKind::BoolConst: {
      const auto* c = node->as<AstExprNode>();
      // An absent boolean constant is written as the word absent in both forms.
      if (node->presenceStatus() == PresenceStatus::Absent) {
        stream_ << "absent";
      } else {
        writeBool(c->intMin() != 0);
      }
      return;
    }
    case AstKind::IntConst:
      stream_ << node->as<AstExprNode>()->intMin();
      return;
    case AstKind::FloatConst: {
      const auto* c = node->as<AstExprNode>();
      // A float constant without a float range holds its value as an integer.
      writeDouble(c->hasFloatRange() ? c->floatMin() : static_cast<double>(c->intMin()));
      return;
    }
    case AstKind::BoolVar:
    case AstKind::IntVar:
    case AstKind::IntervalVar:
      printVariable(node);
      return;
    case AstKind::IntExprArray:
    case AstKind::FloatExprArray:
    case AstKind::IntervalVarArray:
    case AstKind::CumulExprArray:
    case AstKind::SearchDecisionArray:
      printArrayForm(node);
      return;
    // Integer and float arrays hold values, not nodes, so they are written at once without going
    // through the stack.
    case AstKind::IntArray: {
      const auto* a = node->as<AstIntArray>();
      stream_ << '[';
      for (uint32_t i = 0; i < a->count; ++i) {
        if (i > 0) stream_ << ", ";
        stream_ << a->values()[i];
      }
      stream_ << ']';
      return;
    }
    case AstKind::FloatArray: {
      const auto* a = node->as<AstFloatArray>();
      stream_ << '[';
      for (uint32_t i = 0; i < a->count; ++i) {
        if (i > 0) stream_ << ", ";
        writeDouble(a->values()[i]);
      }
      stream_ << ']';
      return;
    }
    case AstKind::IntMatrix: {
      const auto* m = node->as<AstIntMatrix>();
      stream_ << "transitionMatrix(";
      // The n by n values are stored row by row, with value (r, c) at r*n + c; rows are separated
      // by a comma and a newline.
      const uint64_t n = m->n;
      for (uint64_t r = 0; r < n; ++r) {
        if (r > 0) stream_ << ",\n";
        for (uint64_t c = 0; c < n; ++c) {
          if (c > 0) stream_ << ", ";
          stream_ << m->values()[r * n + c];
        }
      }
      stream_ << ')';
      return;
    }
    case AstKind::StepFunction: {
      const auto* f = node->as<AstStepFunction>();
      stream_ << "stepFunction(";
      for (uint32_t i = 0; i < f->count; ++i) {
        if (i > 0) stream_ << ", ";
        stream_ << '[' << f->points()[i].x << ", " << f->points()[i].y << ']';
      }
      stream_ << ')';
      return;
    }
    case AstKind::ReusableBoolExpr:
    case AstKind::ReusableIntExpr:
    case AstKind::ReusableFloatExpr:
      // The wrapper shows as ((( x ))) in both forms.
      stream_ << "((( ";
      pushText(" )))");
      pushOperand(arg(0), NoEnclosingOperator);
      return;
    case AstKind::IntGuard: {
      const int32_t value = node->as<AstIntGuard>()->absentValue;
      const PrintItem entries[] = {operand(0), PrintItem::ofInteger(value)};
      // An absent value of 0 is left out, giving guard(x) or intGuard(x).
      printCall(script ? "guard" : "intGuard", entries, value != 0 ? 2 : 1);
      return;
    }
    case AstKind::IntInRange:
    case AstKind::IntNotInRange: {
      const auto* r = node->as<AstRangeTestNode>();
      const PrintItem entries[] = {operand(0), PrintItem::ofInteger(r->lo),
                                   PrintItem::ofInteger(r->hi)};
      // Only the name of the not-in-range test differs between the two forms.
      const char* name = kind == AstKind::IntInRange ? "inRange"
                         : script                    ? "_notInRange"
                                                     : "notRange";
      printCall(name, entries, 3);
      return;
    }
    case AstKind::LinearExpr: {
      const auto* l = node->as<AstLinearExpr>();
      const bool optional = l->isOptional != 0;
      const char* name = script ? (optional ? "_intOptionalLinearExpr" : "_intPresentLinearExpr")
                                : (optional ? "intOptionalLinearExpr" : "intPresentLinearExpr");
      const PrintItem entries[] = {operand(0), operand(1), PrintItem::ofInteger(l->constant)};
      // The constant is dropped when it is 0; the float form below always writes it.
      printCall(name, entries, l->constant != 0 ? 3 : 2);
      return;
    }
    case AstKind::IntCount: {
      const PrintItem entries[] = {operand(0),
                                   PrintItem::ofInteger(node->as<AstIntCount>()->countedValue)};
      printCall(script ? "_count" : "count", entries, 2);
      return;
    }
    case AstKind::FloatLinearExpr: {
      const auto* l = node->as<AstFloatLinearExpr>();
      const bool optional = l->isOptional != 0;
      const char* name = script
                             ? (optional ? "_floatOptionalLinearExpr" : "_floatPresentLinearExpr")
                             : (optional ? "floatOptionalLinearExpr" : "floatPresentLinearExpr");
      const PrintItem entries[] = {operand(0), operand(1), PrintItem::ofDouble(l->constant)};
      printCall(name, entries, 3);
      return;
    }
    case AstKind::Optimize:
    case AstKind::OptimizeConsecutively: {
      // A nonzero sense means maximize.
      const bool maximize = node->as<AstObjectiveNode>()->sense != 0;
      const char* name;
      if (kind == AstKind::Optimize) {
        name = maximize ? "maximize" : "minimize";
      } else if (script) {
        name = maximize ? "_maximizeConsecutively" : "_minimizeConsecutively";
      } else {
        name = maximize ? "maximizeConsecutively" : "minimizeConsecutively";
      }
      const PrintItem entries[] = {operand(0)};
      printCall(name, entries, 1);
      return;
    }
    case AstKind::AttributeOf: {
      static constexpr const char* names[] = {"startOf", "endOf", "lengthOf"};
      const PrintItem entries[] = {operand(0)};
      // Attribute 0, 1 or 2 picks start, end or length; the text form of AttributeOr below uses
      // the Of name, with the default as its second argument.
      printCall(pickName(names, node->as<AstAttributeOf>()->attribute), entries, 1);
      return;
    }
    case AstKind::AttributeOr: {
      static constexpr const char* scriptNames[] = {"startOr", "endOr", "lengthOr"};
      static constexpr const char* textNames[] = {"startOf", "endOf", "lengthOf"};
      const auto* a = node->as<AstAttributeOr>();
      const PrintItem entries[] = {operand(0), PrintItem::ofInteger(a->defaultValue)};
      printCall(pickName(script ? scriptNames : textNames, a->attribute), entries, 2);
      return;
    }
    case AstKind::Precedence: {
      AstNode* delay = arg(2);
      const PrintItem entries[] = {operand(0), operand(1),
                                   PrintItem::ofNode(delay, NoEnclosingOperator)};
      const int32_t code = node->as<AstPrecedence>()->precedenceType;
      // The delay, argument 2, is written only when it is present.
      printCall(pickName(precedenceNames, code), entries, delay != nullptr ? 3 : 2);
      return;
    }
    case AstKind::StepAtStartOrEnd: {
      const bool atEnd = node->as<AstStepAtStartOrEnd>()->atEnd != 0;
      const PrintItem entries[] = {operand(0), operand(1)};
      printCall(atEnd ? "stepAtEnd" : "stepAtStart", entries, 2);
      return;
    }
    case AstKind::StepAt: {
      // The time is written first, before the operand.
      const PrintItem entries[] = {PrintItem::ofInteger(node->as<AstStepAt>()->time), operand(0)};
      printCall("stepAt", entries, 2);
      return;
    }
    case AstKind::CumulLe:
    case AstKind::CumulGe: {
      const int32_t limit = node->as<AstCumulBoundNode>()->limit;
      if (script) {
        const PrintItem entries[] = {operand(0), PrintItem::ofInteger(limit)};
        printCall(kind == AstKind::CumulLe ? "cumulLe" : "cumulGe", entries, 2);
      } else {
        // Text form operand <= limit: the limit is pushed first so that it pops last, and the
        // operand gets context 4 as a comparison's left side.
        push(PrintItem::ofInteger(limit));
        pushText(kind == AstKind::CumulLe ? " <= " : " >= ");
        pushOperand(arg(0), 4);
      }
      return;
    }
    case AstKind::PrecedenceEnergy: {
      const auto* e = node->as<AstPrecedenceEnergy>();
      // A nonzero isAfter picks the After name.
      const bool after = e->isAfter != 0;
      const char* name = script ? (after ? "_precedenceEnergyAfter" : "_precedenceEnergyBefore")
                                : (after ? "precedenceEnergyAfter" : "precedenceEnergyBefore");
      const PrintItem entries[] = {operand(0), operand(1), operand(2),
                                   PrintItem::ofInteger(e->capacity)};
      printCall(name, entries, 4);
      return;
    }
    case AstKind::StepFunctionSumInRange:
    case AstKind::StepFunctionEvalInRange:
    case AstKind::StepFunctionEvalNotInRange: {
      const auto* r = node->as<AstRangeConstraintNode>();
      const char* name;
      if (kind == AstKind::StepFunctionSumInRange) {
        name = script ? "_stepFunctionSumInRange" : "intStepFunctionSumInRange";
      } else if (kind == AstKind::StepFunctionEvalInRange) {
        name = script ? "_stepFunctionEvalInRange" : "intStepFunctionEvalInRange";
      } else {
        name = script ? "_stepFunctionEvalNotInRange" : "intStepFunctionEvalNotInRange";
      }
      const PrintItem entries[] = {operand(0), operand(1), PrintItem::ofInteger(r->lo),
                                   PrintItem::ofInteger(r->hi)};
      printCall(name, entries, 4);
      return;
    }
    case AstKind::DecisionIntVar:
    case AstKind::DecisionIntervalVar: {
      const auto* d = node->as<AstDecisionNode>();
      // A nonzero variant picks the Absent name, and decisionFlag is written as a boolean.
      const bool absent = d->variant != 0;
      const char* name;
      if (kind == AstKind::DecisionIntVar) {
        name = absent ? "_decisionAbsentIntVar" : "_decisionPresentIntVar";
      } else {
        name = absent ? "_decisionAbsentIntervalVar" : "_decisionPresentIntervalVar";
      }
      if (!script) ++name;  // the text names drop the leading underscore
      const PrintItem entries[] = {operand(0), PrintItem::ofBool(d->decisionFlag != 0)};
      printCall(name, entries, 2);
      return;
    }
    case AstKind::DecisionIntVarBound:
    case AstKind::DecisionIntervalVarBound: {
      const auto* d = node->as<AstDecisionNode>();
      // pickName keeps the variant within the size of each name list.
      const char* name = kind == AstKind::DecisionIntVarBound
                             ? pickName(decisionIntVarBoundNames, d->variant)
                             : pickName(decisionIntervalVarBoundNames, d->variant);
      if (!script) ++name;
      const PrintItem entries[] = {operand(0), PrintItem::ofInteger(d->decisionValue),
                                   PrintItem::ofBool(d->decisionFlag != 0)};
      printCall(name, entries, 3);
      return;
    }
    default:
      assert(false && "every kind has a form");
      return;
  }
}

void ModelPrinter::printVariable(AstNode* node) {
  switch (node->kind) {
    case AstKind::BoolVar:
      printBoolVar(node->as<AstVarNode>());
      return;
    case AstKind::IntVar:
      printIntVar(node->as<AstVarNode>());
      return;
    // Reached only for IntervalVar, since printNode calls this method for the three variable kinds
    // alone.
    default:
      printIntervalVar(node->as<AstIntervalVar>());
      return;
  }
}

void ModelPrinter::printBoolVar(const AstVarNode* node) {
  const bool auxiliary = isAuxiliary(node->varIndex);
  if (isScript()) {
    printScriptVar(node, auxiliary ? "m.auxiliaryBoolVar" : "m.boolVar", true);
    return;
  }
  stream_ << (auxiliary ? "_boolVar(" : "boolVar(");
  const PresenceStatus presence = node->presenceStatus();
  if (presence == PresenceStatus::Absent) {
    stream_ << "absent";
  } else {
    if (presence == PresenceStatus::Optional) stream_ << "optional: ";
    // The domain prints as true when the minimum is nonzero, as false..true when only the maximum
    // is, and as false otherwise, as in boolVar(optional: false..true).
    if (node->intMin() != 0) {
      writeBool(true);
    } else if (node->intMax() != 0) {
      stream_ << "false..true";
    } else {
      writeBool(false);
    }
  }
  stream_ << ')';
}

void ModelPrinter::printIntVar(const AstVarNode* node) {
  const bool auxiliary = isAuxiliary(node->varIndex);
  const PresenceStatus presence = node->presenceStatus();
  if (!isScript()) {
    stream_ << (auxiliary ? "_intVar(" : "intVar(");
    if (presence == PresenceStatus::Absent) {
      stream_ << "absent";
    } else {
      // A text integer variable reads like intVar(optional, 1..5) or intVar(absent), with a comma
      // after optional where the boolean form uses a colon.
      if (presence == PresenceStatus::Optional) stream_ << "optional, ";
      stream_ << node->intMin() << ".." << node->intMax();
    }
    stream_ << ')';
    return;
  }
  printScriptVar(node, auxiliary ? "m.auxiliaryIntVar" : "m.intVar", false);
}

void ModelPrinter::printScriptVar(const AstVarNode* node, const char* head, bool boolean) {
  stream_ << head;
  const PresenceStatus presence = node->presenceStatus();
  if (presence == PresenceStatus::Absent) {
    stream_ << ".setAbsent()";
    return;
  }
  // Script form: m.intVar({name: "x", optional: true, range: [1, 5]}); the name is written escaped
  // as given, not filtered the way references are.
  stream_ << "({";
  if (const std::string* name = node->model->nodeName(node); name != nullptr) {
    stream_ << "name: \"";
    writeEscapedString(stream_, *name);
    stream_ << "\", ";
  }
  if (presence == PresenceStatus::Optional) stream_ << "optional: true, ";
  stream_ << "range: [";
  if (boolean) {
    stream_ << (node->intMin() != 0 ? "true" : "false") << ", "
            << (node->intMax() != 0 ? "true" : "false");
  } else {
    stream_ << node->intMin() << ", " << node->intMax();
  }
  stream_ << "]})";
}

void ModelPrinter::printRange(const char* head, int32_t lo, int32_t hi, const char* separator) {
  stream_ << head << lo;
  // A single-valued range writes one bound: length=5 rather than length=5..5, and .setStart(3)
  // rather than .setStart(3, 3).
  if (hi != lo) stream_ << separator << hi;
}

void ModelPrinter::printIntervalVar(const AstIntervalVar* node) {
  const bool auxiliary = isAuxiliary(node->varIndex);
  const PresenceStatus presence = node->presenceStatus();
  // Bounds equal to these defaults are left out of both forms.
  const bool defaultLength = node->lengthMin == 0 && node->lengthMax == kLengthMax;
  const bool defaultStart = node->startMin == 0 && node->startMax == kTimeMax;
  if (!isScript()) {
    stream_ << (auxiliary ? "_intervalVar(" : "intervalVar(");
    if (presence == PresenceStatus::Absent) {
      stream_ << "absent)";
      return;
    }
    // The first item written gets no leading comma and each later item does: an optional variable
    // with start 0..10 prints intervalVar(optional, start=0..10).
    const char* separator = "";
    if (presence == PresenceStatus::Optional) {
      stream_ << "optional";
      separator = ", ";
    }
    if (!defaultLength) {
      stream_ << separator;
      printRange("length=", node->lengthMin, node->lengthMax, "..");
      separator = ", ";
    }
    if (!defaultStart) {
      stream_ << separator;
      printRange("start=", node->startMin, node->startMax, "..");
      separator = ", ";
    }
    // Text compares the end with [kTimeMin, kTimeMax].
    if (node->endMin != kTimeMin || node->endMax != kTimeMax) {
      stream_ << separator;
      printRange("end=", node->endMin, node->endMax, "..");
    }
    stream_ << ')';
    return;
  }
  // Script builds the variable with chained setters in a fixed order: optional, length, start,
  // end, name.
  stream_ << (auxiliary ? "m._intervalVar()" : "m.intervalVar()");
  if (presence == PresenceStatus::Absent) {
    stream_ << ".makeAbsent()";
    return;
  }
  if (presence == PresenceStatus::Optional) stream_ << ".makeOptional()";
  if (!defaultLength) {
    printRange(".setLength(", node->lengthMin, node->lengthMax, ", ");
    stream_ << ')';
  }
  if (!defaultStart) {
    printRange(".setStart(", node->startMin, node->startMax, ", ");
    stream_ << ')';
  }
  // The script compares the end with [0, max], the client library's default, not the reader's.
  if (node->endMin != 0 || node->endMax != kTimeMax) {
    printRange(".setEnd(", node->endMin, node->endMax, ", ");
    stream_ << ')';
  }
  // The name comes last, escaped as given.
  if (const std::string* name = node->model->nodeName(node); name != nullptr) {
    stream_ << ".setName(\"";
    writeEscapedString(stream_, *name);
    stream_ << "\")";
  }
}

}  // namespace morvane::model
