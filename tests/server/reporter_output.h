#pragma once
// What a ServerReporter writes: the lines that `send` queues on a started reporter over the
// given ids and parameters, all written by the time the reporter is destroyed.
#include "base/json.h"  // before anything that includes RapidJSON

#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "master/server_reporter.h"
#include "params/parameters.h"

namespace morvane::master {

inline std::string reporterOutput(const std::function<void(ServerReporter&)>& send,
                                  model::VariableIds ids = {},
                                  const Parameters& parameters = Parameters()) {
  std::ostringstream out;
  MessageQueue<ToMasterMessage> inbox;
  {
    ServerReporter reporter(std::move(ids), out);
    reporter.init(&inbox, parameters);
    send(reporter);
  }
  return out.str();
}

}  // namespace morvane::master
