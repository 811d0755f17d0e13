/*
 * Guards window operations: a call off the main thread ends in contract_violation naming the
 * operation.
 */
#include "veyra/core/backend.hpp"

#include "veyra/core/fatal.hpp"

namespace veyra {

void Backend::require_main_thread(std::string_view operation) const {
  if (!on_main_thread())
    contract_violation("the window operation `" + std::string(operation) +
                       "` was called off the main thread");
}

}  // namespace veyra
