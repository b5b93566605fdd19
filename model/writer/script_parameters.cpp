/*
 * Writes the script program's parameters object, one assignment line per parameter, in the client
 * library's lower-camel names. ModelPrinter::writeParameters expands the catalogue twice. The
 * first pass writes global lines for parameters whose values differ from their defaults. The
 * second pass visits each worker override and writes per-worker values for Worker rows whose
 * agreement flag is clear. beginGlobal and beginWorker write each line's prefix and the
 * writeParameterAssignment overloads write the rest. beginWorker declares the workers array and
 * each worker's object on first use, using indent_, workersDeclared_ and workerDeclared_, which
 * writeParameters resets before any line is written.
 */
#include "model/writer/script_parameters.h"

#include <ostream>

#include "model/writer/model_printer.h"
#include "params/parameters.h"
#include "params/worker_agreement.h"

namespace morvane::model {

namespace {

// Every line converts its name the same way, so a parameter always gets a single spelling in the
// program.
void writeHead(std::ostream& out, std::string_view name) {
  out << scriptParameterName(name) << " = ";
}

// Written unless equal to the default; a NaN never equals, so it is always written.
template <class T>
bool differsFromDefault(T value, T defaultValue) {
  return !(value == defaultValue);
}

}  // namespace

std::string scriptParameterName(std::string_view name) {
  std::string result(name);
  // The three-letter prefixes LNS and FDS are lowercased in full, so FDSEpsilon becomes
  // fdsEpsilon. Any other name loses only its first capital, so SimpleLBWorker becomes
  // simpleLBWorker. An empty name, or one not starting with A to Z, is returned unchanged.
  if (name.size() >= 3 && (name.starts_with("LNS") || name.starts_with("FDS"))) {
    // Subtracting 'A' and adding 'a' is correct only for letters A to Z, which both matched
    // prefixes consist of.
    for (size_t i = 0; i < 3; ++i) result[i] = static_cast<char>(result[i] - 'A' + 'a');
  } else if (!result.empty() && result[0] >= 'A' && result[0] <= 'Z') {
    result[0] = static_cast<char>(result[0] - 'A' + 'a');
  }
  return result;
}

void writeParameterAssignment(std::ostream& out, std::string_view name, uint32_t value) {
  writeHead(out, name);
  out << value << ";\n";
}

void writeParameterAssignment(std::ostream& out, std::string_view name, uint64_t value) {
  writeHead(out, name);
  out << value << ";\n";
}

void writeParameterAssignment(std::ostream& out, std::string_view name, int32_t value) {
  writeHead(out, name);
  out << value << ";\n";
}

void writeParameterAssignment(std::ostream& out, std::string_view name, uint8_t value) {
  writeHead(out, name);
  // Streamed as a uint8_t, the value would come out as the character with that code. The cast
  // makes 255 print as the digits 255.
  out << static_cast<unsigned>(value) << ";\n";
}

void writeParameterAssignment(std::ostream& out, std::string_view name, bool value) {
  writeHead(out, name);
  // Booleans are written as the characters 1 and 0, not as true and false.
  out << (value ? '1' : '0') << ";\n";
}

void writeParameterAssignment(std::ostream& out, std::string_view name, double value) {
  writeHead(out, name);
  out << value << ";\n";
}

void writeEnumAssignment(std::ostream& out, std::string_view name, uint32_t value,
                         const std::string_view* valueNames, uint32_t valueCount) {
  writeHead(out, name);
  // Every enumerated parameter is range-checked when set, so the value has a name.
  if (value < valueCount) {
    // The enumerator's number indexes the name table, so the table must list names in enumerator
    // order. For example, value 2 writes the third name, in double quotes.
    out << '"' << valueNames[value] << '"';
  } else {
    // A value beyond the table falls back to its bare number, without quotes.
    out << value;
  }
  out << ";\n";
}

// A global line is the current indent, "parameters.", and then the assignment.
void ModelPrinter::beginGlobal() { stream_ << indent_ << "parameters."; }

void ModelPrinter::beginWorker(uint32_t worker) {
  // The workers array is declared once per writeParameters call, before the first per-worker line.
  if (!workersDeclared_) {
    stream_ << indent_ << "parameters.workers = [];\n";
    workersDeclared_ = true;
  }
  // Grows the flag vector to cover this worker, with new entries false. For example, worker 4 seen
  // first while the size is 2 resizes it to 5.
  if (workerDeclared_.size() <= worker) workerDeclared_.resize(size_t(worker) + 1, false);
  // Each worker object is created only before that worker's first line, so later lines for the
  // same worker just add fields to it.
  if (!workerDeclared_[worker]) {
    workerDeclared_[worker] = true;
    stream_ << indent_ << "parameters.workers[" << worker << "] = {};\n";
  }
  stream_ << indent_ << "parameters.workers[" << worker << "].";
}

// The catalogue columns select what each parameter contributes: a global line for global-only
// parameters and the gap tolerances, a global line or per-worker lines for the per-worker ones, and
// nothing for trace levels (a replayed program keeps the tracing of the run that replays it).
#define MORVANE_SCRIPT_GLOBAL_Global_Listed(Name, field, Type)      \
  if (differsFromDefault<Type>(parameters.field, defaults::Name)) { \
    beginGlobal();                                                  \
    writeParameterAssignment(stream_, #Name, parameters.field);     \
  }
// Gap rows are read through their getter and compared with the default. They never produce
// per-worker lines.
#define MORVANE_SCRIPT_GLOBAL_Gap_Listed(Name, field, Type) \
  if (const Type value = parameters.get##Name();            \
      differsFromDefault<Type>(value, defaults::Name)) {    \
    beginGlobal();                                          \
    writeParameterAssignment(stream_, #Name, value);        \
  }
// A Worker row gets a global line only when its agreement flag is set, and only then if the
// getter's value differs from the default.
#define MORVANE_SCRIPT_GLOBAL_Worker_Listed(Name, field, Type)                   \
  if (agreement.field) {                                                         \
    if (const Type value = parameters.get##Name();                               \
        differsFromDefault<Type>(value, defaults::Name)) {                       \
      beginGlobal();                                                             \
      writeParameterAssignment(stream_, #Name, value);                           \
    }                                                                            \
  }
// Trace rows expand to nothing in both passes.
#define MORVANE_SCRIPT_GLOBAL_Global_Trace(Name, field, Type)
#define MORVANE_SCRIPT_GLOBAL_Gap_Trace(Name, field, Type)
#define MORVANE_SCRIPT_GLOBAL_Worker_Trace(Name, field, Type)
// Pastes Scope and Report onto a name to pick one of the six macros above; the other columns are
// accepted and ignored. For example, LogLevel (Global, Listed) expands through
// MORVANE_SCRIPT_GLOBAL_Global_Listed.
#define MORVANE_SCRIPT_GLOBAL(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, Report, \
                              ...)                                                                 \
  MORVANE_SCRIPT_GLOBAL_##Scope##_##Report(Name, field, Type)

// When the agreement flag is clear, every override gets a line without any comparison with the
// default. With three overrides, RandomSeed gets three lines, even for a worker holding the
// default. The opposite flag test from the global pass means the two passes never both write one
// parameter.
#define MORVANE_SCRIPT_WORKER_Worker_Listed(Name, field, Type)                            \
  if (!agreement.field) {                                                                 \
    beginWorker(worker);                                                                  \
    writeParameterAssignment(stream_, #Name, static_cast<Type>(overrides[worker].field)); \
  }
#define MORVANE_SCRIPT_WORKER_Worker_Trace(Name, field, Type)
#define MORVANE_SCRIPT_WORKER_Global_Listed(Name, field, Type)
#define MORVANE_SCRIPT_WORKER_Global_Trace(Name, field, Type)
#define MORVANE_SCRIPT_WORKER_Gap_Listed(Name, field, Type)
#define MORVANE_SCRIPT_WORKER_Gap_Trace(Name, field, Type)
// Only Worker/Listed rows expand to code in this pass; Global and Gap rows are handled entirely by
// the global pass.
#define MORVANE_SCRIPT_WORKER(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, Report, \
                              ...)                                                                 \
  MORVANE_SCRIPT_WORKER_##Scope##_##Report(Name, field, Type)

void ModelPrinter::writeParameters(const Parameters& parameters, std::string_view indent) {
  // Resetting the indent and both declaration flags lets one printer write parameters more than
  // once; beginWorker reads all three.
  indent_.assign(indent);
  workersDeclared_ = false;
  workerDeclared_.clear();
  stream_ << indent_ << "let parameters = {}\n";

  // One entry per worker with its own values. Its size sets how many workers the second pass
  // visits, and none when it is empty.
  const std::vector<WorkerParameters>& overrides = parameters.workerOverrides;
  // Once, not per worker: a per-worker line is asked for every override.
  const WorkerAgreement agreement = workerAgreement(parameters);

  // First pass, in catalogue order, so every global line precedes every per-worker line.
  MORVANE_PARAMETERS(MORVANE_SCRIPT_GLOBAL)

  for (uint32_t worker = 0; worker < overrides.size(); ++worker) {
    // Second pass, once per override in worker order. All of one worker's lines come together, in
    // catalogue order.
    MORVANE_PARAMETERS(MORVANE_SCRIPT_WORKER)
  }
}

#undef MORVANE_SCRIPT_GLOBAL_Global_Listed
#undef MORVANE_SCRIPT_GLOBAL_Gap_Listed
#undef MORVANE_SCRIPT_GLOBAL_Worker_Listed
#undef MORVANE_SCRIPT_GLOBAL_Global_Trace
#undef MORVANE_SCRIPT_GLOBAL_Gap_Trace
#undef MORVANE_SCRIPT_GLOBAL_Worker_Trace
#undef MORVANE_SCRIPT_GLOBAL
#undef MORVANE_SCRIPT_WORKER_Worker_Listed
#undef MORVANE_SCRIPT_WORKER_Worker_Trace
#undef MORVANE_SCRIPT_WORKER_Global_Listed
#undef MORVANE_SCRIPT_WORKER_Global_Trace
#undef MORVANE_SCRIPT_WORKER_Gap_Listed
#undef MORVANE_SCRIPT_WORKER_Gap_Trace
#undef MORVANE_SCRIPT_WORKER

}  // namespace morvane::model
