#pragma once
// The update check as a plain function: endpoints in order, the feed's answers judged, the offer made.
// The request itself is handed in, so the decisions are tested without a network; it answers later,
// so the check waits for no peer.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/base/semver.hpp"
#include "veyra/base/url.hpp"
#include "veyra/services/updater/feed.hpp"
#include "veyra/services/updater/http.hpp"

namespace veyra::updater {

struct CheckRequest {
  SemVer current_version;
  std::string target;    // the page's target, else this platform's
  std::string feed_key;  // the page's target, else this platform's feed key
  std::string arch;
  bool allow_downgrades = false;
};

// This platform's target and feed key, or the page's target for both.
CheckRequest check_request(SemVer current_version, const std::optional<std::string>& target,
                           bool allow_downgrades);

struct UpdateOffer {
  FeedRecord record;
  Download download;
};

using CheckResult = Result<std::optional<UpdateOffer>>;
using Fetch = std::function<void(const Url& url, std::function<void(Result<Response>)> answer)>;

// Asks the endpoints in turn, each once the answer of the one before has come, and ends with `done`:
// none when there is no update. Fails with the last error met, or with
// "Could not fetch a valid release JSON from the remote" when no endpoint gave a feed record.
void check_for_update(std::vector<Url> endpoints, CheckRequest request, Fetch fetch,
                      std::function<void(CheckResult)> done);

// The page's update record: {rid, currentVersion, version, date, body, rawJson}.
Json update_metadata(std::uint32_t rid, const SemVer& current_version, const FeedRecord& record);

}  // namespace veyra::updater
