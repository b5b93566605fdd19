#pragma once
// The printer of model nodes as source text, in the text form (infix operators with the fewest
// parentheses their levels need, every other node as name(arguments); used by messages, the
// dump file and "toText") or the script form (builder calls m.name(arguments) of the client
// library; used by "toJS").
//
// A node with a user name, a variable, and a node shared by several users are written as a
// reference name inside other expressions; the model writers declare each of them once before
// its first use. Printing never recurses: pending parts wait on `stack_` and the print loop pops
// them, so an expression of any depth prints with a bounded call stack.
//
// Printing writes to the model in passing (argument lookups shorten forwarding links), so one
// model is printed by one thread at a time. Writing a double leaves the stream at precision 17
// for whatever is written after it. User names are escaped inside every quoted literal, so that
// a name can neither break out of a script string nor forge a line of a log or a dump. The
// entry points for other subsystems are in model/writer/model_writer.h.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/escaped_text.h"
#include "model/ast_node.h"

namespace morvane {
struct Parameters;
}

namespace morvane::model {

class Model;

enum class PrintMode : uint32_t { Script = 0, Text = 1 };

// Context level of a node that no operator encloses: never asks for parentheses.
inline constexpr uint32_t NoEnclosingOperator = 0xFFFFFFFF;

// Operator level of a kind; smaller binds tighter, 0 for kinds written as calls.
uint8_t operatorPrecedence(AstKind kind);

// Writes `text` as the inside of a double-quoted literal: backslash and double quote escaped,
// control characters (C0, DEL, C1) and the line separators U+2028 and U+2029 written as escapes,
// as the command line's messages write a user's text (base/escaped_text.h).
inline void writeEscapedString(std::ostream& out, std::string_view text) {
  writeEscapedText(out, text, EscapeQuotes::Yes);
}

struct PrintItem {
  enum class Tag : uint8_t { Node, Text, Integer, Double, Bool };

  static PrintItem ofNode(AstNode* node, uint32_t context) {
    PrintItem item{Tag::Node, context, {}};
    item.node = node;
    return item;
  }
  static PrintItem ofText(const char* text) {
    PrintItem item{Tag::Text, 0, {}};
    item.text = text;
    return item;
  }
  static PrintItem ofInteger(int32_t value) {
    PrintItem item{Tag::Integer, 0, {}};
    item.integer = value;
    return item;
  }
  static PrintItem ofDouble(double value) {
    PrintItem item{Tag::Double, 0, {}};
    item.real = value;
    return item;
  }
  static PrintItem ofBool(bool value) {
    PrintItem item{Tag::Bool, 0, {}};
    item.flag = value;
    return item;
  }

  Tag tag;
  uint32_t context;  // node items only
  union {
    AstNode* node;
    const char* text;
    int32_t integer;
    double real;
    bool flag;
  };
};

class ModelPrinter {
public:
  ModelPrinter(std::ostream& stream, PrintMode mode) : stream_(stream), mode_(mode) {}
  ModelPrinter(const ModelPrinter&) = delete;
  ModelPrinter& operator=(const ModelPrinter&) = delete;

  // The node's full definition; only its operands may become references.
  void print(AstNode* node);
  // Writes the head of the node's form and pushes the rest, last part first.
  void printNode(AstNode* node);
  // Visit of a node item: a reference, or the node in full, parenthesised when its level asks.
  void printOperand(AstNode* node, uint32_t context);
  // IntExpr_12 (text) or IntExpr$12 (script); a named node as its name with that suffix.
  void printReference(const AstNode* node);
  // A user name with `suffix` unless it ends with it. In the script form only identifier
  // characters are kept, and a name written as an identifier (not inside a string) that would
  // then begin with a digit gets an underscore in front.
  void printUserName(std::string_view name, std::string_view suffix, bool identifier = false);

  // The model's name line, a declaration per declared node and a line per root.
  void printDeclarations(Model& model);
  // The values of the model's warm start, one line per numbered variable.
  void printStartingSolution(const Model& model);

  // The script's parameters object: one assignment per parameter away from its default, for all
  // workers when they agree, per worker otherwise. Rethrows the consistency error of a gap
  // tolerance that is NaN while the record has overrides.
  void writeParameters(const Parameters& parameters, std::string_view indent);
  void beginGlobal();
  void beginWorker(uint32_t worker);

private:
  bool isScript() const { return mode_ == PrintMode::Script; }
  void push(const PrintItem& item) { stack_.push_back(item); }
  void pushText(const char* text) { push(PrintItem::ofText(text)); }
  void pushOperand(AstNode* node, uint32_t context) { push(PrintItem::ofNode(node, context)); }
  void visit(const PrintItem& item);
  void writeDouble(double value);
  void writeBool(bool value);
  // Writes "m." (script form), the name and "("; pushes the entries and ")".
  void printCall(const char* name, const PrintItem* entries, uint32_t count);
  void printArrayForm(AstNode* node);
  void printVariable(AstNode* node);
  void printBoolVar(const AstVarNode* node);
  void printIntVar(const AstVarNode* node);
  // The script form of an integer or boolean variable: head({name, optional, range}), or
  // head.setAbsent() when absent; a boolean's bounds are written false and true.
  void printScriptVar(const AstVarNode* node, const char* head, bool boolean);
  void printIntervalVar(const AstIntervalVar* node);
  void printRange(const char* head, int32_t lo, int32_t hi, const char* separator);
  void printRootLine(AstNode* node, bool declared);

  std::ostream& stream_;
  PrintMode mode_;
  std::vector<PrintItem> stack_;
  bool workersDeclared_ = false;
  std::vector<bool> workerDeclared_;
  std::string indent_;
};

}  // namespace morvane::model
