#pragma once
// Native objects that pages hold by number: a service stores an object for the calling page and hands
// the page its resource id (`rid`); the page names it in later calls and closes it with
// "plugin:resources|close". A resource belongs to the page that it was made for: no other page can
// reach it, and it is released when its page goes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"
#include "veyra/base/value_reader.hpp"
#include "veyra/core/invoke.hpp"

namespace veyra {

using ResourceId = std::uint32_t;

// What services store in the table derive from this.
class Resource {
 public:
  virtual ~Resource() = default;
};

// Any thread. An object is released (its last reference dropped by the table) outside the table's lock.
class ResourceTable {
 public:
  ResourceId add(const PageRef& owner, std::shared_ptr<Resource> resource);

  // The resource `rid` of `page`, as a T.
  template <class T>
  Result<std::shared_ptr<T>> get(const PageRef& page, ResourceId rid) const {
    auto found = find(page, rid);
    if (!found) return std::unexpected(found.error());
    auto typed = std::dynamic_pointer_cast<T>(*found);
    if (!typed) return fail("resource id " + std::to_string(rid) + " is not of the kind this command takes");
    return typed;
  }

  Result<void> close(const PageRef& page, ResourceId rid);
  // Every resource of the web view: its page has gone.
  void remove_webview(NativeId webview);

 private:
  struct Entry {
    PageRef owner;
    std::shared_ptr<Resource> resource;
  };

  Result<std::shared_ptr<Resource>> find(const PageRef& page, ResourceId rid) const;

  mutable std::mutex mutex_;
  std::map<ResourceId, Entry> entries_;
  ResourceId next_id_ = 1;
};

// A resource id as a page passes it back, for a command's arguments.
struct Rid {
  ResourceId value = 0;
};
Read read_value(const Json& value, Rid& out);

// The refusal for a resource id that the calling page does not hold.
std::string unknown_resource(ResourceId rid);

}  // namespace veyra
