// Engine options on the command line: forms, per-worker overrides, order of application,
// arguments handed back, and every error message.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "params/command_line.h"
#include "params/parameters.h"
#include "tests/params/catalogue_rows.h"

namespace morvane {
namespace {

// An argument vector the parser may rewrite; keeps its own strings alive.
struct Args {
  // Pointers point into the strings' buffers and end with nullptr, the usual argv layout. They are
  // built only after strings is filled, so none is invalidated by growth.
  explicit Args(std::vector<std::string> list) : strings(std::move(list)) {
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  // Counts arguments only, not the trailing null.
  int count() const { return static_cast<int>(strings.size()); }
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

// Runs the keeping parse; returns the error text or "" and leaves the kept arguments in `kept`.
std::string parse(Parameters& p, std::vector<std::string> list,
                  std::vector<std::string>* kept = nullptr) {
  Args args(std::move(list));
  // The parser may lower argc and move the kept arguments to the front of pointers. After success,
  // the first argc entries are what remains.
  int argc = args.count();
  try {
    p.parseCommandLine(argc, args.pointers.data());
  } catch (const std::runtime_error& e) {
    // A failed parse is expected to leave the count as it was.
    EXPECT_EQ(argc, args.count()) << "count changed by a failed parse";
    return e.what();
  }
  if (kept) {
    kept->clear();
    for (int i = 0; i < argc; ++i) kept->push_back(args.pointers[i]);
  }
  return "";
}

TEST(CommandLineTest, TableHoldsEveryParameterInCatalogueOrderAndFindsIt) {
  const auto& rows = testing::catalogueRows();
  // Entry i must be row i's name in lower case, and setWorker must be null exactly for the global
  // rows.
  ASSERT_EQ(commandLineOptions.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ParameterTableEntry& entry = commandLineOptions[i];
    std::string lower;
    for (char c : rows[i].name) lower += static_cast<char>(std::tolower(c));
    EXPECT_EQ(std::string(entry.name, entry.length), lower);
    EXPECT_EQ(entry.setWorker == nullptr, rows[i].global) << lower;
    EXPECT_EQ(findCommandLineOption(lower), &entry);
    // Near misses hash elsewhere or fail the comparison.
    EXPECT_EQ(findCommandLineOption(lower.substr(0, lower.size() - 1)), nullptr);
    EXPECT_EQ(findCommandLineOption(lower + "s"), nullptr);
    // Lookup finds names only in lower case; the catalogue's mixed-case spelling must miss.
    EXPECT_EQ(findCommandLineOption(rows[i].name), nullptr) << "lookup expects lower case";
  }
  EXPECT_EQ(findCommandLineOption(""), nullptr);
}

TEST(CommandLineTest, SeparateAndEqualsFormsInAnyCase) {
  for (const auto& list : std::vector<std::vector<std::string>>{
           {"prog", "--timeLimit", "60"}, {"prog", "--TIMELIMIT=60"}, {"prog", "--timelimit=60"}}) {
    Parameters p;
    std::vector<std::string> kept;
    EXPECT_EQ(parse(p, list, &kept), "");
    EXPECT_EQ(p.timeLimit, 60.0);
    EXPECT_EQ(kept, std::vector<std::string>{"prog"});
  }
}

TEST(CommandLineTest, UnknownArgumentsAreHandedBackUnapplied) {
  Parameters p;
  std::vector<std::string> kept;
  // The unknown "--foo" and its "1" stay together, "-x" stays, and the known option after them is
  // still applied, with its value given by name.
  EXPECT_EQ(parse(p, {"prog", "--foo", "1", "-x", "--searchType=FDS"}, &kept), "");
  EXPECT_EQ(kept, (std::vector<std::string>{"prog", "--foo", "1", "-x"}));
  EXPECT_EQ(p.workerTemplate.searchType, SearchType::FDS);

  // A lone "--" is looked up with the next argument as value, not found, and the next argument
  // is then an argument of its own: here an option.
  EXPECT_EQ(parse(p, {"prog", "--", "--logLevel", "3", "--Worker1.searchType=FDS", "x"}, &kept), "");
  // "--Worker1.searchType=FDS" with a capital W is handed back unapplied and creates no override,
  // while "--logLevel" after the lone "--" is applied.
  EXPECT_EQ(kept, (std::vector<std::string>{"prog", "--", "--Worker1.searchType=FDS", "x"}));
  EXPECT_EQ(p.logLevel, 3u);
  EXPECT_TRUE(p.workerOverrides.empty());
  EXPECT_EQ(parse(p, {"prog", "--noSuchOption", "3", "--foo=1"}, &kept), "");
  EXPECT_EQ(kept, (std::vector<std::string>{"prog", "--noSuchOption", "3", "--foo=1"}));
  // p still carries the two values earlier parses set, and the unknown options changed nothing
  // else compared with a fresh Parameters given those same two values.
  EXPECT_EQ(testing::snapshot(p), testing::snapshot([] {
              Parameters q;
              q.setLogLevel(3);
              q.setSearchType(1);
              return q;
            }()));
}

TEST(CommandLineTest, ErrorMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 400 nines exceed every integer limit and the double range, so they reach the out-of-range and
  // does-not-fit messages.
  const std::string nines(400, '9');
  const std::string wholeRange = " is out of required range 0..18446744073709551615.";
  // Worker numbers above 65535 are refused, whether decimal, wrapping past 2^32 or hexadecimal.
  // Unsigned limits refuse negative values instead of wrapping, and values past the 64-bit maximum
  // instead of clamping. Negative overflowing doubles are refused like positive ones. A flag such
  // as --verbose still needs a value.
  const Case cases[] = {
      {{"prog", "--timeLimit"}, "Missing value for command line option: --timeLimit"},
      {{"prog", "--verbose"}, "Missing value for command line option: --verbose"},
      {{"prog", "--worker1", "5"}, "Invalid worker specification: --worker1"},
      {{"prog", "--worker08.searchType=FDS"}, "Invalid worker specification: --worker08.searchType"},
      {{"prog", "--worker1x.searchType=FDS"}, "Invalid worker specification: --worker1x.searchType"},
      // A short argument must not claim gigabytes of overrides (found by fuzzing: worker
      // 1333333 made 1.3 million copies of the template).
      {{"prog", "--worker65536.searchType=FDS"},
       "Invalid worker specification: --worker65536.searchType"},
      {{"prog", "--worker4294967295.searchType=FDS"},
       "Invalid worker specification: --worker4294967295.searchType"},
      // Larger numbers must not wrap around to a small worker.
      {{"prog", "--worker4294967296.searchType=FDS"},
       "Invalid worker specification: --worker4294967296.searchType"},
      {{"prog", "--worker0x100000001.searchType", "FDS"},
       "Invalid worker specification: --worker0x100000001.searchType"},
      {{"prog", "--worker99999999999999999999999.searchType=FDS"},
       "Invalid worker specification: --worker99999999999999999999999.searchType"},
      {{"prog", "--worker1.foo=3"}, "Invalid worker option: --worker1.foo"},
      {{"prog", "--worker1.=3"}, "Invalid worker option: --worker1."},
      {{"prog", "--worker1.timeLimit", "5"},
       "Parameter cannot be used for individual workers: --worker1.timeLimit"},
      {{"prog", "--worker1.relativeGapTolerance=5"},
       "Parameter cannot be used for individual workers: --worker1.relativeGapTolerance"},
      {{"prog", "--logLevel=a=b"}, "Parameter LogLevel: 'a=b' is not an unsigned integer number."},
      {{"prog", "--worker2.logLevel=1"},
       "Parameter cannot be used for individual workers: --worker2.logLevel"},
      {{"prog", "--worker2.searchType", "7"},
       "Value 7 for parameter SearchType is out of required range 0..3."},
      {{"prog", "--color", "bright"}, "Parameter Color: 'bright' is not a valid value."},
      {{"prog", "--timeLimit", "nan"},
       "Value nan for parameter TimeLimit is out of required range 0.000000..Infinity."},
      // Were read as 18446744073709551614, a limit that never stops anything.
      {{"prog", "--solutionLimit", "-2"},
       "Value -2 for parameter SolutionLimit is out of required range 0..18446744073709551615."},
      {{"prog", "--workerFailLimit=-2"},
       "Value -2 for parameter WorkerFailLimit is out of required range 0..18446744073709551615."},
      {{"prog", "--workerBranchLimit", "-1"},
       "Value -1 for parameter WorkerBranchLimit is out of required range "
       "0..18446744073709551615."},
      {{"prog", "--workerSolutionLimit", "-2"},
       "Value -2 for parameter WorkerSolutionLimit is out of required range "
       "0..18446744073709551615."},
      {{"prog", "--workerLNSStepLimit", "-2"},
       "Value -2 for parameter WorkerLNSStepLimit is out of required range "
       "0..18446744073709551615."},
      {{"prog", "--workerRestartLimit", "-2"},
       "Value -2 for parameter WorkerRestartLimit is out of required range "
       "0..18446744073709551615."},
      {{"prog", "--worker0.workerFailLimit", "-2"},
       "Value -2 for parameter WorkerFailLimit is out of required range 0..18446744073709551615."},
      // Were read as 18446744073709551615, no limit at all, and the run solved on.
      {{"prog", "--solutionLimit", "18446744073709551616"},
       "Value 18446744073709551616 for parameter SolutionLimit" + wholeRange},
      {{"prog", "--solutionLimit=" + nines},
       "Value " + nines + " for parameter SolutionLimit" + wholeRange},
      {{"prog", "--workerSolutionLimit", "18446744073709551616"},
       "Value 18446744073709551616 for parameter WorkerSolutionLimit" + wholeRange},
      {{"prog", "--workerFailLimit", nines},
       "Value " + nines + " for parameter WorkerFailLimit" + wholeRange},
      {{"prog", "--worker0.workerBranchLimit=99999999999999999999"},
       "Value 99999999999999999999 for parameter WorkerBranchLimit" + wholeRange},
      {{"prog", "--lnsFirstFailLimit", "18446744073709551616"},
       "Value 18446744073709551616 for parameter LNSFirstFailLimit is out of required range "
       "1..18446744073709551615."},
      {{"prog", "--fdsInitialRestartLimit", nines},
       "Value " + nines + " for parameter FDSInitialRestartLimit is out of required range "
       "1..9223372036854775807."},
      // Were read as minus infinity, while the same numbers with a plus sign were refused.
      {{"prog", "--absoluteGapTolerance", "-1e400"},
       "Parameter AbsoluteGapTolerance: '-1e400' does not fit into double data type."},
      {{"prog", "--absoluteGapTolerance=-" + nines},
       "Parameter AbsoluteGapTolerance: '-" + nines + "' does not fit into double data type."},
      {{"prog", "--lnsTrainingObjectiveLimit", "-1e400"},
       "Parameter LNSTrainingObjectiveLimit: '-1e400' does not fit into double data type."},
      {{"prog", "--worker1.fdsInitialRating", "-1e400"},
       "Parameter FDSInitialRating: '-1e400' does not fit into double data type."},
  };
  // A fresh Parameters per case; the trace names the option.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Parameters p;
    EXPECT_EQ(parse(p, c.args), c.message);
  }
}

TEST(CommandLineTest, RefusedWorkerOptionsForGlobalParametersDoNotGrowTheOverrides) {
  Parameters p;
  // A worker option naming a global parameter is refused before the override list grows.
  parse(p, {"prog", "--worker1.timeLimit", "5"});
  EXPECT_TRUE(p.workerOverrides.empty());
  // A bad value is refused after the list has grown; the list stays grown.
  parse(p, {"prog", "--worker1.searchType", "7"});
  // Worker 1 grew the list to two entries before the value 7 was checked.
  EXPECT_EQ(p.workerOverrides.size(), 2u);
}

TEST(CommandLineTest, StrictParseRejectsEveryOtherArgument) {
  Parameters p;
  Args ok({"--timeLimit", "5", "--worker0.randomSeed=9"});
  // Strict parsing takes no program name: every argument must be a known option.
  p.parseCommandLineStrict(ok.count(), ok.pointers.data());
  EXPECT_EQ(p.timeLimit, 5.0);
  EXPECT_EQ(p.workerOverrides.at(0).randomSeed, 9u);
  for (const auto& list : std::vector<std::vector<std::string>>{{"--foo=1"}, {"prog"}}) {
    Args bad(list);
    try {
      // Even "prog" is refused here, since nothing is skipped as the program name.
      p.parseCommandLineStrict(bad.count(), bad.pointers.data());
      ADD_FAILURE() << list[0] << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "Unrecognized command line option: " + list[0]);
    }
  }
}

TEST(CommandLineTest, WorkerNumbersAndOverrideGrowth) {
  Parameters p;
  EXPECT_EQ(parse(p, {"prog", "--logPeriod", "5", "--worker2.searchType", "FDS"}), "");
  // Naming worker 2 grows the overrides to three. Workers 0 and 1 get copies of the template,
  // whose search type is still LNS.
  ASSERT_EQ(p.workerOverrides.size(), 3u);
  EXPECT_EQ(p.workerOverrides[0].searchType, SearchType::LNS);
  EXPECT_EQ(p.workerOverrides[1].searchType, SearchType::LNS);
  EXPECT_EQ(p.workerOverrides[2].searchType, SearchType::FDS);
  EXPECT_EQ(p.workerTemplate.searchType, SearchType::LNS);

  Parameters hex;
  // Worker numbers take C prefixes: 0x2 is 2 and 010 is 8, so nine overrides exist.
  EXPECT_EQ(parse(hex, {"prog", "--worker0x2.searchType=FDS", "--worker010.randomSeed=4"}), "");
  ASSERT_EQ(hex.workerOverrides.size(), 9u);
  EXPECT_EQ(hex.workerOverrides[2].searchType, SearchType::FDS);
  EXPECT_EQ(hex.workerOverrides[8].randomSeed, 4u);

  Parameters last;
  EXPECT_EQ(parse(last, {"prog", "--worker0xffff.searchType=FDS"}), "") << "the largest worker";
  // 0xffff is the largest accepted worker and makes 65536 overrides.
  ASSERT_EQ(last.workerOverrides.size(), 65536u);
  EXPECT_EQ(last.workerOverrides[65535].searchType, SearchType::FDS);
  // workerFailLimit has no digit after "worker": it is the parameter WorkerFailLimit.
  EXPECT_EQ(parse(hex, {"prog", "--workerFailLimit=10"}), "");
  // A global option reaches every existing override as well as the template.
  for (const WorkerParameters& w : hex.workerOverrides) EXPECT_EQ(w.workerFailLimit, 10u);
}

TEST(CommandLineTest, GlobalOptionOverridesEarlierWorkerOptionOnly) {
  Parameters after;
  parse(after, {"prog", "--searchType=LNS", "--worker1.searchType=FDS"});
  // Options apply in order: the worker option came last, so worker 1 keeps FDS, and worker 0 is a
  // copy of the template.
  EXPECT_EQ(after.forWorker(1).searchType, SearchType::FDS);
  EXPECT_EQ(after.forWorker(0).searchType, SearchType::LNS);

  Parameters before;
  parse(before, {"prog", "--worker1.searchType=FDS", "--searchType=LNS"});
  // The later global option overwrote the existing override of worker 1 too.
  EXPECT_EQ(before.forWorker(1).searchType, SearchType::LNS);
  EXPECT_EQ(before.forWorker(0).searchType, SearchType::LNS);

  // An override copies the template as it stands when it is created.
  Parameters copy;
  parse(copy, {"prog", "--fdsEpsilon", "0.5", "--worker0.randomSeed", "3"});
  // fdsEpsilon was set before worker 0's override was created, so the copy holds 0.5.
  EXPECT_EQ(copy.workerOverrides.at(0).fdsEpsilon, 0.5);
  EXPECT_EQ(copy.getFDSEpsilon(), 0.5);
}

}  // namespace
}  // namespace morvane
