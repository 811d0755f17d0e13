#pragma once
// JSON values as the framework passes them between pages, services and settings. Objects keep their
// keys in ascending byte order.

#include <nlohmann/json.hpp>

namespace veyra {

using Json = nlohmann::json;

}  // namespace veyra
