/*
 * Keeps the per-page resource table. add assigns the next free nonzero id under the mutex. find
 * and close answer another page's id exactly as they answer an unknown one. remove_webview drops
 * each entry owned by one web view. close and remove_webview move the resources out into locals
 * that outlive the lock, so the last reference drops after the mutex is released.
 */
#include "veyra/core/resources.hpp"

#include <limits>
#include <vector>

namespace veyra {

Read read_value(const Json& value, Rid& out) {
  std::uint64_t rid = 0;
  // The bound is ResourceId's maximum, so the narrowing cast below never truncates.
  if (auto read = read_id(value, rid, std::numeric_limits<ResourceId>::max(), "a resource id"); !read)
    return read;
  out.value = static_cast<ResourceId>(rid);
  return {};
}

std::string unknown_resource(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " does not exist";
}

ResourceId ResourceTable::add(const PageRef& owner, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Ids are not reused while their resource lives, so a page's stale id never names another object.
  while (next_id_ == 0 || entries_.contains(next_id_)) ++next_id_;
  const ResourceId rid = next_id_++;
  entries_.emplace(rid, Entry{owner, std::move(resource)});
  return rid;
}

Result<std::shared_ptr<Resource>> ResourceTable::find(const PageRef& page, ResourceId rid) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(rid);
  // Another page's resource is answered as unknown: a page learns nothing of what others hold.
  if (it == entries_.end() || it->second.owner != page) return fail(unknown_resource(rid));
  return it->second.resource;
}

Result<void> ResourceTable::close(const PageRef& page, ResourceId rid) {
  std::shared_ptr<Resource> released;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.owner != page) return fail(unknown_resource(rid));
    // The resource is moved out so that it is destroyed when released leaves scope, after the
    // guarded block has unlocked.
    released = std::move(it->second.resource);
    entries_.erase(it);
  }
  return {};
}

void ResourceTable::remove_webview(NativeId webview) {
  std::vector<std::shared_ptr<Resource>> released;
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner.webview == webview) {
      // Collected rather than destroyed in place: released is declared before the lock guard, so
      // it is destroyed after the guard unlocks.
      released.push_back(std::move(it->second.resource));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace veyra
