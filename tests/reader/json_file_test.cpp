// Reading a JSON file whole (JsonFile) against parsing the same text from memory (parseJson):
// the same verdict and the same document, for small texts that end at odd places and for files
// large enough to take their values from the reserved region, and beyond it.
#include "base/json.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/cli/scratch_dir.h"
#include "tests/test_scale.h"

namespace morvane {
namespace {

class JsonFileTest : public morvane::testing::ScratchDirTest {
protected:
  std::string write(const std::string& text) {
    const std::string path = scratch_.file("document.json");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Reads `text` both ways; expects the given verdict from both and, when `compare`, equal
  // documents (the comparison recurses: not for the deepest texts).
  void expectBothWays(const std::string& text, bool valid, const std::string& label,
                      bool compare = true) {
    rapidjson::Document fromMemory;
    EXPECT_EQ(parseJson(fromMemory, text), valid) << label;
    JsonFile file;
    EXPECT_EQ(file.read(write(text)), valid ? JsonFileStatus::Ok : JsonFileStatus::InvalidJson)
        << label;
    if (valid && compare) {
      EXPECT_TRUE(file.document() == fromMemory) << label;
    }
  }

  // One parse of a text that keeps the texts of its integers beyond 64 bits.
  struct KeptParse {
    const char* way;
    const rapidjson::Document* document;
    const BigIntegers* bigIntegers;
  };

  // Parses `text` every way that keeps those texts, and the texts of the numbers at `quoted`
  // when given: from memory, from bytes, from a file and from a pipe, which cannot be read twice.
  // Valid until the next call.
  std::vector<KeptParse> parseKeepingTexts(const std::string& text,
                                           const QuotedNumbers* quoted = nullptr) {
    fromMemory_ = {};
    fromBytes_ = {};
    if (quoted != nullptr) {
      fromMemory_.bigIntegers = BigIntegers(*quoted);
      fromBytes_.bigIntegers = BigIntegers(*quoted);
    }
    file_ = quoted != nullptr ? std::make_unique<JsonFile>(*quoted) : std::make_unique<JsonFile>();
    fromPipe_ =
        quoted != nullptr ? std::make_unique<JsonFile>(*quoted) : std::make_unique<JsonFile>();
    EXPECT_TRUE(parseJson(fromMemory_.document, text, &fromMemory_.bigIntegers));
    EXPECT_TRUE(parseJsonBytes(fromBytes_.document, text.data(), text.size(),
                               &fromBytes_.bigIntegers));
    EXPECT_EQ(file_->read(write(text)), JsonFileStatus::Ok);
    EXPECT_EQ(readPipe(*fromPipe_, text), JsonFileStatus::Ok);
    return {{"memory", &fromMemory_.document, &fromMemory_.bigIntegers},
            {"bytes", &fromBytes_.document, &fromBytes_.bigIntegers},
            {"file", &file_->document(), &file_->bigIntegers()},
            {"pipe", &fromPipe_->document(), &fromPipe_->bigIntegers()}};
  }

  // Reads `text` through a pipe, which cannot be read twice.
  JsonFileStatus readPipe(JsonFile& file, const std::string& text) {
    const std::string pipe = scratch_.file("document.pipe");
    std::filesystem::remove(pipe);
    EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(pipe, std::ios::binary) << text; });
    const JsonFileStatus status = file.read(pipe);
    writer.join();
    return status;
  }

  // Expects `text` refused every way: from memory and from bytes, with the texts of integers
  // kept and without, from a file and from a pipe.
  void expectRefusedEveryWay(const std::string& text, const std::string& label) {
    for (const bool keep : {false, true}) {
      BigIntegers texts;
      rapidjson::Document fromMemory;
      EXPECT_FALSE(parseJson(fromMemory, text, keep ? &texts : nullptr)) << label << " " << keep;
      rapidjson::Document fromBytes;
      EXPECT_FALSE(parseJsonBytes(fromBytes, text.data(), text.size(), keep ? &texts : nullptr))
          << label << " " << keep;
    }
    JsonFile file;
    EXPECT_EQ(file.read(write(text)), JsonFileStatus::InvalidJson) << label;
    JsonFile pipe;
    EXPECT_EQ(readPipe(pipe, text), JsonFileStatus::InvalidJson) << label;
  }

private:
  struct Parsed {
    rapidjson::Document document;
    BigIntegers bigIntegers;
  };
  Parsed fromMemory_;
  Parsed fromBytes_;
  std::unique_ptr<JsonFile> file_;
  std::unique_ptr<JsonFile> fromPipe_;
};

TEST_F(JsonFileTest, SmallTextsEndWhereAStreamEnds) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string text;
    bool valid;
    const char* label;
  } cases[] = {
      {R"({"model":[],"refs":[]})", true, "plain"},
      // A NUL byte used to end the text: what followed it was never read.
      {std::string(R"({"model":[]})") + '\0' + "garbage{{{", false, "a NUL byte after the value"},
      {std::string(R"({"model":[]} )") + '\0', false, "a NUL byte as the last byte"},
      {std::string(R"({"name":"a)") + '\0' + R"(b"})", false, "a NUL byte inside a string"},
      {"\xEF\xBB\xBF{}", false, "a byte order mark is not skipped"},
      {"{\"name\":\"\xFF\xFE\"}", true, "bytes that are not UTF-8 are kept as they are"},
      {"", false, "empty"},
      {"{} {}", false, "two values"},
      {R"({"a":[1,2)", false, "cut short"},
  };
  for (const Case& c : cases) expectBothWays(c.text, c.valid, c.label);
  expectBothWays(deep, true, "nested deeper than a thread's stack allows recursion", false);
}

TEST_F(JsonFileTest, LargeFilesGiveTheSameDocument) {
  // Objects of intervals (values about three times the text) and a long array of empty arrays
  // (values over five times the text: the region is outgrown and further chunks serve).
  std::string intervals = R"({"refs":[)";
  for (int i = 0; i < 40000; ++i) {
    if (i > 0) intervals += ',';
    intervals += R"({"func":"intervalVar","args":[],"lengthMin":)" + std::to_string(i) + "}";
  }
  intervals += "]}";
  std::string arrays = "[";
  for (int i = 0; i < 600000; ++i) arrays += i == 0 ? "[]" : ",[]";
  arrays += "]";
  ASSERT_GT(intervals.size(), size_t(1) << 20);
  ASSERT_GT(arrays.size(), size_t(1) << 20);
  expectBothWays(intervals, true, "intervals");
  expectBothWays(arrays, true, "arrays");
  expectBothWays(arrays.substr(0, arrays.size() - 1), false, "arrays cut short");
}

// The file is read through a buffer of 64 KiB: the end of the file and a last NUL byte must be
// told apart wherever they fall against its edge.
TEST_F(JsonFileTest, ANulByteIsNoEndOfFileAtTheReadBufferEdge) {
  for (const size_t at : {(size_t(1) << 16) - 2, (size_t(1) << 16) - 1, size_t(1) << 16}) {
    const std::string value = "{}" + std::string(at - 2, ' ');
    expectBothWays(value, true, "ends at " + std::to_string(at));
    expectBothWays(value + '\0', false, "a NUL byte at " + std::to_string(at));
  }
}

// The value at a path of member names and indices: "/a/4/b".
const rapidjson::Value* at(const rapidjson::Value& root, const std::string& path) {
  const rapidjson::Value* value = &root;
  for (size_t from = 1; from < path.size();) {
    const size_t to = std::min(path.find('/', from), path.size());
    const std::string step = path.substr(from, to - from);
    value = value->IsArray() ? &(*value)[rapidjson::SizeType(std::stoul(step))]
                             : &(*value)[step.c_str()];
    from = to + 1;
  }
  return value;
}

// A number written as an integer beyond 64 bits is a double in the DOM, as one written with a
// fraction or an exponent is; the parse tells them apart by the text, which it keeps for the
// first only, wherever it stands. The values are those of a plain parse, to the bit. Every number
// at the quoted place (here the elements of "a") is quoted as written: one with a fraction or an
// exponent by the text the parse kept where its double's shortest form is another (1.50, 1e23,
// -0.0), else by that form (a refusal quoted 1.50 as 1.5 and 1.7976931348623157e308 as
// 1.79769e+308).
TEST_F(JsonFileTest, IntegersBeyond64BitsKeepTheirText) {
  static constexpr std::string_view path[] = {"a"};
  const QuotedNumbers quoted{path};
  const std::string text =
      R"({"a":[1,100000000000000000000000,1e23,100000000000000000000000.0,)"
      R"({"b":-18446744073709551616,"c":18446744073709551615},-9223372036854775809,)"
      R"(2.5,-0.0,0.1,1e-320,1.7976931348623157e308,-123456789012345678,)"
      R"([[[123456789012345678901234567890]]],1.50,600000002.5,2E0,1e+21]})";
  struct Expected {
    const char* pointer;
    const char* written;  // null: not such an integer
    const char* quoted;   // as written
  } expected[] = {
      {"/a/0", nullptr, "1"},
      {"/a/1", "100000000000000000000000", "100000000000000000000000"},
      {"/a/2", nullptr, "1e23"},
      {"/a/3", nullptr, "100000000000000000000000.0"},
      {"/a/4/b", "-18446744073709551616", "-18446744073709551616"},
      {"/a/4/c", nullptr, "18446744073709551615"},
      {"/a/5", "-9223372036854775809", "-9223372036854775809"},
      {"/a/6", nullptr, "2.5"},
      {"/a/7", nullptr, "-0.0"},
      {"/a/8", nullptr, "0.1"},
      {"/a/9", nullptr, "1e-320"},
      {"/a/10", nullptr, "1.7976931348623157e308"},
      {"/a/11", nullptr, "-123456789012345678"},
      {"/a/12/0/0/0", "123456789012345678901234567890", "123456789012345678901234567890"},
      {"/a/13", nullptr, "1.50"},
      {"/a/14", nullptr, "600000002.5"},
      {"/a/15", nullptr, "2E0"},
      {"/a/16", nullptr, "1e+21"},
  };
  rapidjson::Document plain;
  ASSERT_TRUE(parseJson(plain, text));
  // Without the record, the shortest form of the double.
  EXPECT_EQ(writtenNumber(*at(plain, "/a/13"), nullptr), "1.5");
  EXPECT_EQ(writtenNumber(*at(plain, "/a/7"), nullptr), "-0");
  for (const auto& [way, document, bigIntegers] : parseKeepingTexts(text, &quoted)) {
    SCOPED_TRACE(way);
    EXPECT_EQ(writeJson(*document), writeJson(plain));
    EXPECT_TRUE(*document == plain);
    for (const Expected& e : expected) {
      const rapidjson::Value* value = at(*document, e.pointer);
      const std::string* written = bigIntegers->find(*value);
      if (e.written == nullptr) {
        EXPECT_EQ(written, nullptr) << e.pointer << " " << *written;
      } else {
        ASSERT_NE(written, nullptr) << e.pointer;
        EXPECT_EQ(*written, e.written) << e.pointer;
      }
      EXPECT_EQ(writtenNumber(*value, bigIntegers), e.quoted) << e.pointer;
    }
  }
  // Found under values nested deeper than a thread's stack allows recursion.
  const std::string deep =
      std::string(100000, '[') + "-100000000000000000000000" + std::string(100000, ']');
  rapidjson::Document deepDocument;
  BigIntegers deepIntegers;
  ASSERT_TRUE(parseJson(deepDocument, deep, &deepIntegers));
  const rapidjson::Value* value = &deepDocument;
  while (value->IsArray()) value = &(*value)[0];
  const std::string* written = deepIntegers.find(*value);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(*written, "-100000000000000000000000");
  // A text that is no JSON is refused as by the plain parse.
  rapidjson::Document cut;
  EXPECT_FALSE(parseJson(cut, R"({"a":[100000000000000000000000,)", &deepIntegers));
}

// Only the numbers at the quoted place keep their text (there the objective levels of a warm
// start): a number anywhere else, however written, keeps none and is quoted in the shortest form
// of its double. Every decimal written 1.0, as Python's json writes an integral float, or with 17
// digits kept a string of its own, which cost several times the parse's time and memory. A level
// written -0 keeps its text (was quoted 0). Each document is read once without a second parse
// and once with one, which an integer beyond 64 bits calls for, and with and without the place.
TEST_F(JsonFileTest, OnlyNumbersAtTheQuotedPlaceKeepTheirText) {
  static constexpr std::string_view path[] = {"warmStart", "objective"};
  const QuotedNumbers levels{path};
  const std::string elsewhere =
      R"("model":[{"func":"floatLe","args":[1.0,0.10000000000000001]}],"refs":[],)"
      R"("objective":{"func":"minimize","args":[2.50]},)"
      R"("extra":[1.0,1e0,-0,[1.0],{"warmStart":{"objective":1.0}},{"objective":[1.0]}],)";
  const std::string big = R"("big":100000000000000000000000,)";
  struct Case {
    std::string text;
    size_t kept;  // with the place: the texts at the place, and the integers beyond 64 bits
    std::vector<std::pair<const char*, const char*>> quoted;  // at the place, as written
  } cases[] = {
      {"{" + elsewhere +
           R"("warmStart":{"values":[],"objective":[1.50,-0,2.5,3,null,[1.0],{"a":1.0},6e8]}})",
       3,
       {{"/warmStart/objective/0", "1.50"},
        {"/warmStart/objective/1", "-0"},
        {"/warmStart/objective/2", "2.5"},
        {"/warmStart/objective/3", "3"},
        {"/warmStart/objective/7", "6e8"}}},
      {"{" + elsewhere + big +
           R"("warmStart":{"objective":[-0,1.0,123456789012345678901234567890]}})",
       4,
       {{"/warmStart/objective/0", "-0"},
        {"/warmStart/objective/1", "1.0"},
        {"/warmStart/objective/2", "123456789012345678901234567890"}}},
      {"{" + elsewhere + R"("warmStart":{"objective":0.10000000000000001}})",
       1,
       {{"/warmStart/objective", "0.10000000000000001"}}},
      // Named twice, both are read, as the document holds both.
      {"{" + elsewhere + R"("warmStart":{"objective":1.0},"warmStart":{"objective":[2.0,3]}})",
       2,
       {{"/warmStart/objective", "1.0"}}},
  };
  const char* const unquoted[] = {"/model/0/args/0", "/model/0/args/1", "/objective/args/0",
                                  "/extra/0",        "/extra/1",        "/extra/2",
                                  "/extra/3/0",      "/extra/4/warmStart/objective",
                                  "/extra/5/objective/0"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(elsewhere.size()));
    const size_t bigIntegers = c.text.find(big) != std::string::npos ? 2 : 0;
    for (const auto& [way, document, record] : parseKeepingTexts(c.text, &levels)) {
      SCOPED_TRACE(way);
      EXPECT_EQ(record->size(), c.kept);
      for (const auto& [pointer, written] : c.quoted) {
        EXPECT_EQ(writtenNumber(*at(*document, pointer), record), written) << pointer;
      }
      for (const char* pointer : unquoted) {
        const rapidjson::Value& value = *at(*document, pointer);
        EXPECT_EQ(record->findWritten(value), nullptr) << pointer;
        char shortest[32];
        EXPECT_EQ(writtenNumber(value, record),
                  std::string(shortest, std::to_chars(shortest, shortest + sizeof shortest,
                                                      value.GetDouble()).ptr))
            << pointer;
      }
    }
    // Without the place, the integers beyond 64 bits alone keep their text.
    for (const auto& [way, document, record] : parseKeepingTexts(c.text)) {
      EXPECT_EQ(record->size(), bigIntegers) << way;
    }
  }
}

// An integer too long for RapidJSON is valid JSON all the same: it was refused as a parse error
// ("Invalid JSON model."). One that a double holds reads as the nearest double; one beyond
// a double's range keeps its place only, marked as beyond, also where RapidJSON alone reads it as
// a double. The text of each is kept. Digits in strings and numbers with a fraction or an
// exponent are not such integers.
TEST_F(JsonFileTest, IntegersTooLongForADoubleKeepTheirText) {
  const std::string nines(400, '9');
  const std::string ones = "-" + std::string(310, '1');
  const std::string edge = "1797" + std::string(305, '0');  // was read as a placeholder
  const std::string below = "1796" + std::string(305, '9');
  std::ostringstream largestDouble;
  largestDouble << std::fixed << std::setprecision(0) << -std::numeric_limits<double>::max();
  const std::string largest = largestDouble.str();
  // Beyond the largest double by less than a unit of its last place, which RapidJSON reads as
  // 1.7976931348623145e308.
  const std::string past = "17976931348623159" + std::string(292, '0');
  // Between the largest double and the midpoint to 2^1024: the largest double is the nearest.
  const std::string nearLargest = "17976931348623158" + std::string(292, '0');
  const std::string text = R"({"a":[)" + nines + "," + ones + "," + edge + "," + below + "," +
                           largest + "," + past + R"(,"x)" + nines + R"(",)" + nearLargest +
                           R"(],")" + nines + R"(":)" + nines + "}";
  struct Expected {
    const char* pointer;
    std::string written;
    double value;  // NaN: beyond a double's range
  };
  const double beyond = std::numeric_limits<double>::quiet_NaN();
  auto nearest = [](const std::string& number) { return std::strtod(number.c_str(), nullptr); };
  const Expected expected[] = {
      {"/a/0", nines, beyond},
      {"/a/1", ones, beyond},
      {"/a/2", edge, nearest(edge)},
      {"/a/3", below, nearest(below)},
      {"/a/4", largest, -std::numeric_limits<double>::max()},
      {"/a/5", past, beyond},
      {"/a/7", nearLargest, std::numeric_limits<double>::max()},
  };
  for (const auto& [way, document, bigIntegers] : parseKeepingTexts(text)) {
    SCOPED_TRACE(way);
    for (const Expected& e : expected) {
      const rapidjson::Value* value = at(*document, e.pointer);
      ASSERT_TRUE(value->IsDouble()) << e.pointer;
      const std::string* written = bigIntegers->find(*value);
      ASSERT_NE(written, nullptr) << e.pointer;
      EXPECT_EQ(*written, e.written) << e.pointer;
      if (std::isnan(e.value)) {
        EXPECT_EQ(bigIntegers->findBeyondDouble(*value), written) << e.pointer;
      } else {
        EXPECT_EQ(bigIntegers->findBeyondDouble(*value), nullptr) << e.pointer;
        EXPECT_EQ(value->GetDouble(), e.value) << e.pointer;
      }
    }
    EXPECT_EQ(std::string((*document)["a"][6].GetString()), "x" + nines);
    ASSERT_TRUE(document->HasMember(nines.c_str())) << "a member name of digits";
    const std::string* member = bigIntegers->find((*document)[nines.c_str()]);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(*member, nines);
  }
  rapidjson::Document untold;
  EXPECT_TRUE(parseJson(untold, text)) << "a parse that keeps no texts";
  // Still no JSON, or no integer: refused as before.
  for (const std::string& refused :
       {"[" + nines + ".5]", "[" + nines + "e1]", "[0" + nines + "]", "[" + nines + ",]"}) {
    SCOPED_TRACE(refused.substr(0, 3) + "..." + refused.substr(refused.size() - 4));
    expectBothWays(refused, false, "refused");
    BigIntegers texts;
    rapidjson::Document document;
    EXPECT_FALSE(parseJson(document, refused, &texts));
  }
}

// Every number is read as the double nearest to its text, as strtod reads it, whichever way the
// text comes. RapidJSON alone read long mantissas a unit or more off: one in seven decimals
// written in shortest form, one in four written with 17 significant digits, most long integers.
// One document keeps below 2^63, so that each way's first parse gives the document; the other
// holds large numbers and integers of 20 to 400 digits, which the parse that keeps their texts
// reads. A number longer than the file's read buffer is read whole. Where the parse keeps its
// record with the whole document as the quoted place, each number is also quoted as written.
TEST_F(JsonFileTest, EveryNumberIsReadAsTheNearestDouble) {
  std::mt19937_64 random(86);
  auto randomDouble = [&] {
    double x = std::numeric_limits<double>::infinity();
    while (!std::isfinite(x)) {
      const uint64_t bits = random();
      std::memcpy(&x, &bits, sizeof x);
    }
    return x;
  };
  auto shortest = [](double x) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
  };
  auto digits = [&](size_t n) {
    std::string text(1, char('1' + random() % 9));
    while (text.size() < n) text += char('0' + random() % 10);
    return text;
  };
  const std::vector<std::string> edges = {
      "0.1", "-0.0", "113.03550000000001", "1076.5963999999999", "1076.5964000000001",
      "2.4e-324", "2.5e-324", "-1e-400", "0.0000000000000000000000000000000000001e-290",
      "2.2250738585072011e-308", "0." + digits(70000), "-" + digits(3) + "." + digits(70000)};
  const std::vector<std::string> largeEdges = {"22007621696699967246",
                                              "17976931348623158" + std::string(292, '0'),
                                              "1.7976931348623158e308", digits(70000)};
  std::vector<std::string> small = edges;
  std::vector<std::string> large = largeEdges;
  const uint64_t count = test_scale::scaledCount(20000, 2000);
  char written[40];
  for (uint64_t i = 0; i < count; ++i) {
    const double x = randomDouble();
    std::snprintf(written, sizeof written, "%.17g", x);
    (std::fabs(x) < 0x1p63 ? small : large).push_back(written);
    large.push_back(shortest(x));
    // An everyday decimal, as a shortest-form writer writes it.
    const double everyday = double(int64_t(random() % 2000000001) - 1000000000) /
                            std::pow(10.0, double(random() % 9));
    small.push_back(shortest(everyday));
    std::snprintf(written, sizeof written, "%.17g", everyday);
    small.push_back(written);
    large.push_back((random() % 2 == 0 ? "-" : "") + digits(20 + random() % 381));
  }
  for (const std::vector<std::string>* numbers : {&small, &large}) {
    std::string text = "[";
    for (const std::string& number : *numbers) text += number + ",";
    text.back() = ']';
    rapidjson::Document fromMemory;
    ASSERT_TRUE(parseJson(fromMemory, text));
    rapidjson::Document fromBytes;
    ASSERT_TRUE(parseJsonBytes(fromBytes, text.data(), text.size(), nullptr));
    const QuotedNumbers everyNumber{};
    const std::vector<KeptParse> kept = parseKeepingTexts(text, &everyNumber);
    std::vector<KeptParse> all = {{"memory, no texts", &fromMemory, nullptr},
                                  {"bytes, no texts", &fromBytes, nullptr}};
    all.insert(all.end(), kept.begin(), kept.end());
    for (const auto& [way, document, bigIntegers] : all) {
      ASSERT_EQ(document->Size(), numbers->size()) << way;
      size_t misread = 0;
      std::string first;
      size_t misquoted = 0;
      std::string firstMisquoted;
      for (size_t i = 0; i < numbers->size(); ++i) {
        const std::string& number = (*numbers)[i];
        const double nearest = std::strtod(number.c_str(), nullptr);
        const rapidjson::Value& value = (*document)[rapidjson::SizeType(i)];
        bool right;
        if (!std::isfinite(nearest) && number.find_first_of(".eE") == std::string::npos) {
          // An integer beyond a double's range keeps its place only, known by its text.
          right = bigIntegers == nullptr || bigIntegers->findBeyondDouble(value) != nullptr;
        } else {
          right = value.IsNumber() && value.GetDouble() == nearest &&
                  std::signbit(value.GetDouble()) == std::signbit(nearest);
        }
        if (!right && misread++ < 5) {
          std::ostringstream line;
          line << std::setprecision(17) << "\n  " << number.substr(0, 60) << " read as "
               << (value.IsNumber() ? value.GetDouble() : std::nan("")) << ", nearest " << nearest;
          first += line.str();
        }
        // Quoted as written, wherever the record was kept.
        if (bigIntegers != nullptr && writtenNumber(value, bigIntegers) != number &&
            misquoted++ < 5) {
          firstMisquoted += "\n  " + number.substr(0, 60) + " quoted as " +
                            writtenNumber(value, bigIntegers).substr(0, 60);
        }
      }
      EXPECT_EQ(misread, 0u) << way << " of " << numbers->size() << " numbers:" << first;
      EXPECT_EQ(misquoted, 0u) << way << " of " << numbers->size() << " numbers:"
                               << firstMisquoted;
    }
  }
  // A number written with a fraction or an exponent whose nearest double is infinite is no
  // number, as 1e309 is not (RapidJSON alone refuses that one): the others were read as infinity.
  // Alone, and behind integers that call for the parse that keeps texts.
  const std::string midpoint =
      "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
      "75872070963302864166928879109465555478519404026306574886715058206819089020007083836762738548"
      "45817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711"
      "559699508093042880177904174497792";
  for (const std::string& beyond :
       {std::string("1.8e308"), std::string("-1.8e308"), std::string("1.7976931348623159e308"),
        std::string("-0.17976931348623159e309"), std::string("1e309"), midpoint + ".0",
        "-" + midpoint + "e0"}) {
    for (const std::string& text :
         {"[" + beyond + "]", "[1e19," + std::string(25, '7') + ",{\"a\":" + beyond + "}]"}) {
      expectRefusedEveryWay(text, text.substr(0, 60));
    }
  }
}

TEST_F(JsonFileTest, MissingFileAndFolder) {
  JsonFile missing;
  EXPECT_EQ(missing.read(scratch_.file("none.json")), JsonFileStatus::CannotOpen);
  const std::string folder = scratch_.file("folder");
  std::filesystem::create_directory(folder);
  JsonFile directory;
  EXPECT_EQ(directory.read(folder), JsonFileStatus::InvalidJson);
}

}  // namespace
}  // namespace morvane
