#pragma once
// The values an application manages, one of each type, reached through AppHandle::state<T>().

#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace veyra::detail {

// Managed values by type. Each type can be managed once.
class StateRegistry {
 public:
  // False when a value of this type is already managed.
  bool insert(std::type_index type, std::shared_ptr<void> value);
  void* find(std::type_index type) const;

 private:
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> values_;
};

// The readable name of a type, for messages.
std::string type_name(const std::type_info& type);

}  // namespace veyra::detail
