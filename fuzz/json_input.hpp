#pragma once
// For the fuzz targets whose readers take JSON: the input parsed as the bridge or the feed's client
// parses it (text that is no JSON is not the reader's business), then handed to the target's check.
// A reader promises never to throw, so an exception ends the run as a failure, naming `what`.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "veyra/base/json.hpp"

namespace fuzz {

template <typename Check>
int check_json_input(const std::uint8_t* data, std::size_t size, const char* what, Check check) {
  const veyra::Json input = veyra::Json::parse(data, data + size, nullptr, false);
  if (input.is_discarded()) return 0;
  try {
    check(input);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reading %s threw: %s\n", what, e.what());
    std::abort();
  }
  return 0;
}

}  // namespace fuzz
