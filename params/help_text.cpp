// The engine-options help text, assembled once from the catalogue: the parameters that have a
// help group, in catalogue order, under the group headings. An option line is
// "  --<field> <type>" padded to 35 columns before its description, or, when that head is 34
// characters or longer, the description alone on the next line behind 35 blanks.
#include <ostream>
#include <string>
#include <string_view>

#include "params/parameters.h"

namespace morvane {
namespace {

enum HelpGroup { HelpNone, HelpTerminal, HelpMajor, HelpLimits, HelpGap, HelpPropagation, HelpFDS,
                 HelpSimpleLB };

constexpr std::string_view kHeadings[] = {"",
                                          "Terminal output:",
                                          "Major options:",
                                          "Limits:",
                                          "Gap Tolerance:",
                                          "Propagation levels:",
                                          "Failure-Directed Search:",
                                          "Simple Lower Bound:"};

constexpr std::size_t kDescriptionColumn = 35;

template <class T>
std::string typeText() {
  if constexpr (std::is_enum_v<T>) {
    std::string text;
    for (std::string_view name : EnumNames<T>::names) {
      if (!text.empty()) text += '|';
      text += name;
    }
    return text;
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<T, double>) {
    return "double";
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return "uint64";
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return "uint32";
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return "uint8";
  } else {
    static_assert(std::is_same_v<T, int32_t>);
    return "int32";
  }
}

void appendOption(std::string& text, HelpGroup& current, HelpGroup group, std::string_view field,
                  const std::string& type, std::string_view description) {
  if (group == HelpNone) return;
  if (group != current) {
    if (current != HelpNone) text += '\n';
    text.append(kHeadings[group]).append("\n");
    current = group;
  }
  std::string head = "  --";
  head.append(field).append(" ").append(type);
  text += head;
  if (head.size() + 2 <= kDescriptionColumn) {
    text.append(kDescriptionColumn - head.size(), ' ');
  } else {
    text.append("\n").append(kDescriptionColumn, ' ');
  }
  text.append(description).append("\n");
}

std::string buildHelpText() {
  std::string text;
  HelpGroup current = HelpNone;
#define MORVANE_HELP_LINE(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, Report, \
                          Help, Description)                                                 \
  appendOption(text, current, Help, #field, typeText<Type>(), Description);
  MORVANE_PARAMETERS(MORVANE_HELP_LINE)
#undef MORVANE_HELP_LINE
  return text;
}

}  // namespace

std::ostream& Parameters::printHelp(std::ostream& out) {
  static const std::string text = buildHelpText();
  return out << text;
}

}  // namespace morvane
