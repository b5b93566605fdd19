// Writing JSON (writeJson): strings and member names always come out as valid UTF-8, whatever
// bytes a client or a document put into them, and well-formed text comes out unchanged.
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// A strict reader: the text must be JSON and every string valid UTF-8.
bool strictlyValid(const std::string& text) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str(), text.size());
  return !document.HasParseError();
}

TEST(JsonWriteTest, IllFormedPiecesBecomeOneReplacementEach) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"ascii and control characters", std::string("a\"\\\n\x01", 5), "a\"\\\n\x01"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
      {"stray continuation", "a\x80z", "a" + kFffd + "z"},
      {"byte never in UTF-8", "\xFF\xFE", kFffd + kFffd},
      {"lead byte at the end", "ab\xC3", "ab" + kFffd},
      {"truncated three-byte sequence", "\xE2\x82x", kFffd + "x"},
      {"truncated four-byte sequence", "\xF0\x9F\x98" "A", kFffd + "A"},
      {"overlong two bytes", "\xC0\xAF", kFffd + kFffd},
      {"overlong three bytes", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(validUtf8(c.bytes), c.expected);
    // The same text as a member name and as a value.
    rapidjson::Document document(rapidjson::kObjectType);
    rapidjson::Value name(c.bytes.data(), rapidjson::SizeType(c.bytes.size()),
                          document.GetAllocator());
    rapidjson::Value value(c.bytes.data(), rapidjson::SizeType(c.bytes.size()),
                           document.GetAllocator());
    document.AddMember(name, value, document.GetAllocator());
    const std::string line = writeJson(document);
    ASSERT_TRUE(strictlyValid(line)) << line;
    rapidjson::Document back;
    back.Parse(line.c_str(), line.size());
    ASSERT_TRUE(back.IsObject() && back.MemberCount() == 1u) << line;
    const auto& member = *back.MemberBegin();
    EXPECT_EQ(std::string(member.name.GetString(), member.name.GetStringLength()), c.expected);
    EXPECT_EQ(std::string(member.value.GetString(), member.value.GetStringLength()), c.expected);
  }
}

TEST(JsonWriteTest, WritesCompactlyInMemberOrder) {
  rapidjson::Document document;
  document.Parse(R"({ "b" : [1, 2.5, 3.0, null, true], "a" : {"x\u0000y": "\u0000"} })");
  ASSERT_FALSE(document.HasParseError());
  EXPECT_EQ(writeJson(document), R"({"b":[1,2.5,3.0,null,true],"a":{"x\u0000y":"\u0000"}})");
}

}  // namespace
}  // namespace morvane
