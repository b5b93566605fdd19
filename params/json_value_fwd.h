#pragma once
// The JSON value type of the parsed model document, named without including RapidJSON, so that
// the parameter records can declare their JSON readers while RapidJSON itself is included only
// through base/json.h (which must come before any other RapidJSON header).
namespace rapidjson {
template <typename CharType>
struct UTF8;
class CrtAllocator;
template <typename BaseAllocator>
class MemoryPoolAllocator;
template <typename Encoding, typename Allocator>
class GenericValue;
}  // namespace rapidjson

namespace morvane {
class BigIntegers;
using JsonValue =
    rapidjson::GenericValue<rapidjson::UTF8<char>, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>>;
}  // namespace morvane
