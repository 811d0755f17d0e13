#pragma once
// The backend on GTK 3 and WebKitGTK 4.1. This header names no platform type, so that an entry point
// can choose the backend without including GTK.

#include <memory>
#include <optional>
#include <string>

#include "veyra/core/backend.hpp"

namespace veyra {

struct GtkBackendOptions {
  // A PEM file of a certificate authority that server certificates may chain to, besides the
  // system's. Only builds made to run against local test servers set it.
  std::optional<std::string> extra_ca_file;
};

// Opens the display and reads the extra authority; fails without a display or with an authority that
// cannot be read. Call on the thread that will run the loop.
Result<std::unique_ptr<Backend>> make_gtk_backend(GtkBackendOptions options = {});

}  // namespace veyra
