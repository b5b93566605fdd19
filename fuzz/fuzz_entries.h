#pragma once
// The entries through which the fuzz targets and the regression tests feed one input to the
// program's boundaries. Each takes the input's raw bytes, runs it the way the program would, and
// returns an empty text when the promise held: the input ended in a result or in one of the
// errors the boundary documents (the reader's MrvException, the command line's runtime error),
// never in an exception of another type. Otherwise the text says what broke the promise. A
// crash, a hang or a sanitizer report shows by itself in whatever runs the entry.
//
// A failed RapidJSON check of the JSON adapter is a broken promise too, although it arrives as
// an MrvException: it is the last guard behind a reader that forgot to test a value's type.
#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane::fuzz {

// The bytes as a model document, parsed as the program parses a model file; when it reads,
// the model is copied and written in the text and the script form.
std::string runModelDocument(const uint8_t* data, std::size_t size);

// The bytes as a solution object against a small fixed model with gaps between the ids of its
// variables; when it reads, the solution is cloned, compared with its clone and written as the
// model's warm start in both forms.
std::string runSolution(const uint8_t* data, std::size_t size);

// The bytes split at line ends (and NUL bytes) into arguments behind a program name, parsed as
// the engine options; when they parse, the parameters are written as the script writer and the
// log listing write them.
std::string runCommandLine(const uint8_t* data, std::size_t size);

// The bytes as the standard input of one client protocol server run, in process: a memory
// stream in, a string out, one worker and a time limit of a fifth of a second (a command's
// "parameters" asking for more are cut down to that). The run must end, and write only lines
// that are JSON objects with a string "msg", its last one the result when the run succeeded and
// "error" when it did not.
std::string runProtocol(const uint8_t* data, std::size_t size);

}  // namespace morvane::fuzz
