#pragma once

#include "veyra/base/mutex.hpp"

namespace kestrova {

// Which set-up tasks have reported completion. Written by the reports; nothing reads it.
struct SetupState {
  bool frontend_task = false;
  bool backend_task = false;
};

// The one managed value of the client, behind its only lock.
using SharedSetupState = veyra::Mutex<SetupState>;

}  // namespace kestrova
