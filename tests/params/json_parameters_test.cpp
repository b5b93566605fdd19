// Solver parameters given in the model document's "parameters" object: key normalisation, the
// typed readers with their messages, the "workers" array and the order of the sources.
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "params/json_parameters.h"
#include "params/parameters.h"

namespace morvane {
namespace {

// Applies the JSON text to `parameters`, parsed as a document is, with the texts of its integers
// beyond 64 bits; returns the error message, empty on success.
std::string applyText(Parameters& parameters, const std::string& text) {
  // bigIntegers collects the digit texts of integers too large for 64 bits. readParameters gets it
  // later so that its messages can quote every digit.
  rapidjson::Document document;
  BigIntegers bigIntegers;
  // EXPECT rather than ASSERT because the helper returns a string: a parse failure is reported,
  // and readParameters still runs.
  EXPECT_TRUE(parseJson(document, text, &bigIntegers)) << text;
  try {
    readParameters(document, parameters, &bigIntegers);
  } catch (const MrvException& error) {
    // A refusal with no text becomes "(empty message)", because the empty string is kept to mean
    // "accepted".
    return error.message().empty() ? "(empty message)" : error.message();
  }
  return "";
}

// Each call starts from a fresh record and expects the text to be refused. It returns the message
// for comparison.
std::string applyError(const std::string& text) {
  Parameters parameters;
  std::string error = applyText(parameters, text);
  EXPECT_FALSE(error.empty()) << "accepted: " << text;
  return error;
}

// arguments is taken by value so that data() gives writable buffers that live through the call.
// argv has no program name, so every entry is an option or its value.
void parseArguments(Parameters& parameters, std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  parameters.parseCommandLineStrict(static_cast<int>(argv.size()), argv.data());
}

// The messages follow "expected <kind> <range>, got <type> value <text>.", with a space before the
// comma when there is no range. Integral types refuse doubles such as 2.0. Enumerations give their
// range message for 4 and their names message for -1 or 1.0. Booleans print as 1. "infinity" is
// refused, while "Infinity" is accepted (see the next test). "-Infinity" is read as a number and
// then range-checked.
TEST(JsonParametersTest, MessagesOfRefusedValues) {
  const std::string p = "Invalid value for parameter ";
  const std::string nines(400, '9');
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"null", "Cannot parse solver parameters."},
      {"[]", "Cannot parse solver parameters."},
      {"3", "Cannot parse solver parameters."},
      {R"({"__timeLimit":1})", "Unknown parameter '__timeLimit'."},
      {R"({"":1})", "Unknown parameter ''."},
      {R"({"_":1})", "Unknown parameter '_'."},
      {R"({"noSuchThing":1})", "Unknown parameter 'noSuchThing'."},
      {R"({"logLevel":2.0})",
       p + "LogLevel: expected integer in range 0..3, got double value 2."},
      {R"({"logLevel":4})", p + "LogLevel: expected integer in range 0..3, got integer value 4."},
      {R"({"LOGLEVEL":-1})",
       p + "LogLevel: expected integer in range 0..3, got integer value -1."},
      {R"({"timeLimit":"infinity"})",
       p + "TimeLimit: expected floating-point number , got string value \"infinity\"."},
      {R"({"timeLimit":null})",
       p + "TimeLimit: expected floating-point number , got unknown type of value."},
      {R"({"timeLimit":-1})",
       p + "TimeLimit: expected floating-point number in range 0..inf, got integer value -1."},
      {R"({"timeLimit":"-Infinity"})",
       p + "TimeLimit: expected floating-point number in range 0..inf, got string value "
           "\"-Infinity\"."},
      {R"({"logPeriod":0.001})",
       p + "LogPeriod: expected floating-point number in range 0.01..inf, got double value "
           "0.001."},
      {R"({"fdsEpsilon":1})",
       p + "FDSEpsilon: expected floating-point number in range 0..0.99999, got integer value 1."},
      {R"({"verifySolutions":1})",
       p + "VerifySolutions: expected boolean value , got integer value 1."},
      {R"({"verifySolutions":"true"})",
       p + "VerifySolutions: expected boolean value , got string value \"true\"."},
      {R"({"searchType":4})",
       p + "SearchType: expected integer in range 0..3, got integer value 4."},
      {R"({"searchType":-1})",
       p + "SearchType: expected LNS, FDS, FDSLB or SetTimes, got integer value -1."},
      {R"({"searchType":1.0})",
       p + "SearchType: expected LNS, FDS, FDSLB or SetTimes, got double value 1."},
      {R"({"searchType":" fds"})",
       p + "SearchType: expected LNS, FDS, FDSLB or SetTimes, got string value \" fds\"."},
      {R"({"color":true})", p + "Color: expected Never, Auto or Always, got boolean value 1."},
      {R"({"fdsRestartStrategy":{}})",
       p + "FDSRestartStrategy: expected Geometric, Nested or Luby, got an object."},
      {R"({"fdsMaxCounterAfterRestart":256})",
       p + "FDSMaxCounterAfterRestart: expected integer in range 0..255, got integer value 256."},
      // Integers beyond 64 bits are quoted with all their digits: the first was "1.84467e+19".
      {R"({"solutionLimit":18446744073709551616})",
       p + "SolutionLimit: expected integer in range 0..18446744073709551615, got integer value "
           "18446744073709551616."},
      {R"({"workers":[{"workerFailLimit":-)" + nines + "}]}",
       p + "WorkerFailLimit: expected integer in range 0..18446744073709551615, got integer "
           "value -" + nines + "."},
      {R"({"logLevel":100000000000000000000})",
       p + "LogLevel: expected integer in range 0..3, got integer value 100000000000000000000."},
      {R"({"verifySolutions":)" + nines + "}",
       p + "VerifySolutions: expected boolean value , got integer value " + nines + "."},
      {R"({"color":18446744073709551616})",
       p + "Color: expected Never, Auto or Always, got integer value 18446744073709551616."},
      {R"({"fdsEpsilon":100000000000000000000})",
       p + "FDSEpsilon: expected floating-point number in range 0..0.99999, got integer value "
           "100000000000000000000."},
      // No double holds these: they were read as 1.797e308, a time limit among others.
      {R"({"timeLimit":)" + nines + "}",
       p + "TimeLimit: expected floating-point number , got integer value " + nines + "."},
      {R"({"absoluteGapTolerance":-)" + nines + "}",
       p + "AbsoluteGapTolerance: expected floating-point number , got integer value -" + nines +
           "."},
      {R"({"nbWorkers":4294967296})",
       p + "NbWorkers: expected integer in range 0..4294967295, got integer value 4294967296."},
      {R"({"lnsIterationsAfterFirstSolution":-2})",
       p + "LNSIterationsAfterFirstSolution: expected integer in range -1..2147483647, got "
           "integer value -2."},
      {R"({"fdsInitialRestartLimit":9223372036854775808})",
       p + "FDSInitialRestartLimit: expected integer in range 1..9223372036854775807, got "
           "integer value 9223372036854775808."},
      {R"({"lnsFirstFailLimit":0})",
       p + "LNSFirstFailLimit: expected integer in range 1..18446744073709551615, got integer "
           "value 0."},
      {R"({"workers":{}})", "Field 'workers' is not an array."},
      {R"({"workers":null})", "Field 'workers' is not an array."},
      {R"({"workers":[3]})", "Cannot parse worker parameters."},
      {R"({"workers":[{"timeLimit":1}]})", "Unknown worker parameter 'timeLimit'."},
      {R"({"workers":[{"_relativeGapTolerance":1}]})",
       "Unknown worker parameter '_relativeGapTolerance'."},
      {R"({"workers":[{"workers":[]}]})", "Unknown worker parameter 'workers'."},
      {R"({"workers":[{"":1}]})", "Unknown worker parameter ''."},
      {R"({"workers":[null,{"searchType":"bfs"}]})",
       p + "SearchType: expected LNS, FDS, FDSLB or SetTimes, got string value \"bfs\"."},
  };
  // Each case uses its own fresh record through applyError, so an earlier case cannot change a
  // later one.
  for (const Case& c : cases) {
    EXPECT_EQ(applyError(c.text), c.message) << c.text;
  }
}

// A global-only name inside a "workers" entry gets the same message as a name that does not exist
// at all.
TEST(JsonParametersTest, GlobalOnlyNamesAreRefusedPerWorker) {
  for (const char* name :
       {"Color", "NbWorkers", "LogLevel", "WarningLevel", "LogPeriod", "VerifySolutions",
        "TimeLimit", "SolutionLimit", "AbsoluteGapTolerance", "RelativeGapTolerance",
        "InfoTraceLevel", "PresolveTraceLevel"}) {
    // For Color this builds {"workers":[{"Color":1}]}. The message quotes the key as written, not
    // its normalised form.
    const std::string text = std::string(R"({"workers":[{")") + name + R"(":1}]})";
    EXPECT_EQ(applyError(text), std::string("Unknown worker parameter '") + name + "'.");
  }
  // The two table sizes differ by twelve, the number of names refused above.
  EXPECT_EQ(workerJsonTable.size(), 95u);
  EXPECT_EQ(parameterJsonTable.size(), 107u);
}

// Case is ignored, and so is one leading underscore. "__timeLimit" and "_" were refused in the
// cases above, so no more than one underscore is dropped.
TEST(JsonParametersTest, KeysAreNormalisedAndValuesStored) {
  for (const char* key : {"timeLimit", "TimeLimit", "TIMELIMIT", "_timeLimit"}) {
    Parameters parameters;
    EXPECT_EQ(applyText(parameters, std::string(R"({")") + key + R"(":12.5})"), "") << key;
    EXPECT_EQ(parameters.timeLimit, 12.5) << key;
  }

  Parameters parameters;
  // Enumeration names match regardless of case ("FdSlB", "always"). "Infinity" and "-Infinity" are
  // read as strings. 1e3 fills an integral-looking double. The largest uint64 and uint32 values
  // are accepted.
  EXPECT_EQ(applyText(parameters, R"({"timeLimit":"Infinity","searchType":"FdSlB","verifySolutions":
      false,"solutionLimit":18446744073709551615,"nbWorkers":4294967295,"color":"always",
      "fdsMaxCounterAfterRestart":3,"lnsTrainingObjectiveLimit":"-Infinity",
      "absoluteGapTolerance":-2,"fdsLengthStepRatio":1e3,"fdsUniformChoiceStep":false})"),
            "");
  EXPECT_EQ(parameters.timeLimit, std::numeric_limits<double>::infinity());
  EXPECT_EQ(parameters.workerTemplate.searchType, SearchType::FDSLB);
  EXPECT_FALSE(parameters.verifySolutions);
  EXPECT_EQ(parameters.solutionLimit, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(parameters.nbWorkers, 4294967295u);
  EXPECT_EQ(parameters.color, ColorMode::Always);
  // Color Always turns useColor on in the template regardless of the terminal.
  EXPECT_TRUE(parameters.workerTemplate.useColor) << "the colour flags follow Color";
  EXPECT_EQ(parameters.workerTemplate.fdsMaxCounterAfterRestart, 3);
  EXPECT_EQ(parameters.workerTemplate.lnsTrainingObjectiveLimit,
            -std::numeric_limits<double>::infinity());
  EXPECT_EQ(parameters.workerTemplate.absoluteGapTolerance, -2.0);
  EXPECT_EQ(parameters.workerTemplate.fdsLengthStepRatio, 1000.0);
  EXPECT_FALSE(parameters.workerTemplate.fdsUniformChoiceStep);

  // An integer picks the enumerator by index: 3 is SetTimes, the last of LNS, FDS, FDSLB and
  // SetTimes.
  EXPECT_EQ(applyText(parameters, R"({"searchType":3})"), "");
  EXPECT_EQ(parameters.workerTemplate.searchType, SearchType::SetTimes);
  // Integers beyond 64 bits that a double holds read as the nearest double, up to the largest
  // double written out (RapidJSON alone read it as 1.7976931348623145e308).
  std::ostringstream largestDouble;
  // std::fixed with precision 0 writes the largest double as all 309 of its integer digits, which
  // is far beyond 64 bits.
  largestDouble << std::fixed << std::setprecision(0) << std::numeric_limits<double>::max();
  const std::string largest = largestDouble.str();
  EXPECT_EQ(applyText(parameters, R"({"setTimesExtendsCoef":)" + largest +
                                      R"(,"lnsTrainingObjectiveLimit":-100000000000000000000})"),
            "");
  // The full-digit text must read back as exactly the largest double.
  EXPECT_EQ(parameters.workerTemplate.setTimesExtendsCoef, std::numeric_limits<double>::max());
  // -100000000000000000000 is beyond 64 bits but exactly representable, so it reads as -1e20.
  EXPECT_EQ(parameters.workerTemplate.lnsTrainingObjectiveLimit, -1e20);
  // A later member for the same parameter wins; an error leaves earlier members applied.
  EXPECT_EQ(applyText(parameters, R"({"randomSeed":5,"randomSeed":6,"logLevel":1,"logLevel":9})"),
            "Invalid value for parameter LogLevel: expected integer in range 0..3, got integer "
            "value 9.");
  // The duplicate randomSeed keeps its last value, 6. logLevel keeps 1, because the refused 9
  // comes after 1 was already applied.
  EXPECT_EQ(parameters.workerTemplate.randomSeed, 6u);
  EXPECT_EQ(parameters.logLevel, 1u);
}

// An exact lookup is needed: the name plus "x" finds nothing, so matching is not by prefix.
TEST(JsonParametersTest, EveryRowIsFoundByItsNameOnly) {
  for (const auto& row : parameterJsonTable) {
    const std::string_view name(row.name, row.length);
    EXPECT_EQ(findJsonParameter(name), &row) << name;
    EXPECT_EQ(findJsonParameter(std::string(name) + "x"), nullptr) << name;
  }
  for (const auto& row : workerJsonTable) {
    const std::string_view name(row.name, row.length);
    EXPECT_EQ(findJsonWorkerParameter(name), &row) << name;
    // Every worker row also exists in the global table, so a per-worker name can be set globally
    // too.
    EXPECT_NE(findJsonParameter(name), nullptr) << name;
  }
  // The finders take names that are already normalised. A capitalised name finds nothing.
  EXPECT_EQ(findJsonParameter("TimeLimit"), nullptr) << "tables hold lower-case names";
}

TEST(JsonParametersTest, WorkersSetOverridesAfterTheGlobalMembers) {
  {
    Parameters parameters;
    // An empty array creates no overrides.
    EXPECT_EQ(applyText(parameters, R"({"workers":[]})"), "");
    EXPECT_TRUE(parameters.workerOverrides.empty());
  }
  {
    // "workers" comes first in the document but is applied after the global members.
    Parameters parameters;
    // A null entry creates an override with no members of its own. It is copied after the globals,
    // so randomSeed 7 reaches both overrides.
    EXPECT_EQ(applyText(parameters, R"({"workers":[null,{"searchType":"FDS"}],"randomSeed":7})"), "");
    ASSERT_EQ(parameters.workerOverrides.size(), 2u);
    EXPECT_EQ(parameters.workerOverrides[0].searchType, SearchType::LNS);
    EXPECT_EQ(parameters.workerOverrides[1].searchType, SearchType::FDS);
    EXPECT_EQ(parameters.workerOverrides[0].randomSeed, 7u);
    EXPECT_EQ(parameters.workerOverrides[1].randomSeed, 7u);
    // The workers entries touch only the overrides. The template keeps its LNS default.
    EXPECT_EQ(parameters.workerTemplate.searchType, SearchType::LNS);
  }
  // The order of members in the document makes no difference: the global searchType goes to the
  // template, and the worker entry still wins in its override.
  for (const char* text : {R"({"searchType":"FDS","workers":[{"searchType":"LNS"}]})",
                           R"({"workers":[{"searchType":"LNS"}],"searchType":"FDS"})"}) {
    Parameters parameters;
    EXPECT_EQ(applyText(parameters, text), "");
    EXPECT_EQ(parameters.workerTemplate.searchType, SearchType::FDS) << text;
    ASSERT_EQ(parameters.workerOverrides.size(), 1u);
    EXPECT_EQ(parameters.workerOverrides[0].searchType, SearchType::LNS) << text;
  }
  // These keys are accepted but have no effect: only the exact key "workers" is read as the worker
  // array.
  for (const char* text : {R"({"Workers":[{"searchType":"FDS"}]})",
                           R"({"_workers":[{"searchType":"FDS"}]})"}) {
    Parameters parameters;
    EXPECT_EQ(applyText(parameters, text), "") << text;
    EXPECT_TRUE(parameters.workerOverrides.empty()) << text;
    EXPECT_EQ(parameters.workerTemplate.searchType, SearchType::LNS) << text;
  }
}

TEST(JsonParametersTest, SourcesApplyInOrder) {
  // Defaults, then the command line, then the document's globals, then its "workers".
  Parameters parameters;
  // --worker1.* names index 1, so two overrides are created, and index 0 copies the template.
  parseArguments(parameters, {"--searchType", "SetTimes", "--worker1.searchType", "FDS",
                              "--worker1.randomSeed", "9", "--noOverlapPropagationLevel", "3"});
  ASSERT_EQ(parameters.workerOverrides.size(), 2u);
  // An array longer than the existing overrides extends them to three. Null entries leave the
  // existing overrides' own values in place.
  EXPECT_EQ(applyText(parameters, R"({"searchType":"FDSLB","workers":[null,null,{"randomSeed":4}]})"),
            "");
  ASSERT_EQ(parameters.workerOverrides.size(), 3u);
  EXPECT_EQ(parameters.workerTemplate.searchType, SearchType::FDSLB);
  for (const WorkerParameters& worker : parameters.workerOverrides) {
    EXPECT_EQ(worker.searchType, SearchType::FDSLB) << "a document global rewrites overrides";
    // The command line's global value reached both older overrides. It also reached the one the
    // document added, through the template it was copied from.
    EXPECT_EQ(worker.noOverlapPropagationLevel, 3u) << "the command line stays where unnamed";
  }
  EXPECT_EQ(parameters.workerOverrides[1].randomSeed, 9u) << "override kept its own value";
  // Neither source sets randomSeed for override 0, so it keeps the default 1. Override 2 was
  // created by the document and takes 4.
  EXPECT_EQ(parameters.workerOverrides[0].randomSeed, 1u);
  EXPECT_EQ(parameters.workerOverrides[2].randomSeed, 4u);
}

}  // namespace
}  // namespace morvane
