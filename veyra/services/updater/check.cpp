/*
 * Runs an update check through a list of endpoints, one fetch at a time. check_for_update builds a
 * shared Check and calls ask_next; each fetch's callback passes its answer to answered, which
 * either moves on to the next endpoint or ends in offer. Once every endpoint has been used,
 * give_up reports the last error that was recorded.
 */
#include "veyra/services/updater/check.hpp"

#include "veyra/services/updater/placeholders.hpp"
#include "veyra/services/updater/platform.hpp"

namespace veyra::updater {

CheckRequest check_request(SemVer current_version, const std::optional<std::string>& target,
                           bool allow_downgrades) {
  CheckRequest request;
  request.current_version = std::move(current_version);
  // A given target replaces both the target and the feed key; without one, each comes from its own
  // platform value.
  request.target = target.value_or(std::string(kTarget));
  request.feed_key = target.value_or(platform_feed_key());
  request.arch = std::string(kArch);
  request.allow_downgrades = allow_downgrades;
  return request;
}

namespace {

// One check's way through the endpoints.
struct Check : std::enable_shared_from_this<Check> {
  std::vector<Url> endpoints;
  CheckRequest request;
  Fetch fetch;
  std::function<void(CheckResult)> done;
  std::size_t next = 0;
  // Only failures that carry an Error are stored here, and a later one overwrites an earlier one.
  std::optional<Error> last_error;

  void ask_next() {
    if (next == endpoints.size()) return give_up();
    // The placeholders are filled with the current version, target and arch. next is advanced
    // before the fetch, so the answer continues from the following endpoint.
    const std::string address = substitute_placeholders(
        endpoints[next++].str(), {request.current_version.to_string(), request.target, request.arch});
    auto url = Url::parse(address);
    if (!url) {
      last_error = url.error();
      return ask_next();
    }
    // The callback's copy of self keeps the Check alive until the answer comes, because
    // check_for_update drops its own pointer when it returns.
    fetch(*url, [self = shared_from_this(), url = *url](Result<Response> response) {
      self->answered(url, std::move(response));
    });
  }

  void answered(const Url& url, Result<Response> response) {
    if (!response) {
      last_error = response.error();
      return ask_next();
    }
    // A 204 ends the whole check with no update and asks no later endpoint. Any other status
    // outside 2xx moves on without changing last_error.
    if (response->status == 204) return done(std::nullopt);
    if (response->status < 200 || response->status > 299) return ask_next();
    Json body;
    try {
      // As a view, read by the parser that also reads the pages' calls.
      body = Json::parse(std::string_view(response->body));
    } catch (const Json::parse_error& error) {
      last_error = Error("the updater response from " + url.str() + " is not JSON: " + error.what());
      return ask_next();
    }
    auto record = read_feed_record(body);
    if (!record) {
      last_error = record.error();
      return ask_next();
    }
    offer(std::move(*record));
  }

  void offer(FeedRecord record) {
    if (!offers_update(request.current_version, record.version, request.allow_downgrades))
      return done(std::nullopt);
    auto download = pick_download(record, request.feed_key);
    if (!download) return done(std::unexpected(download.error()));
    done(UpdateOffer{std::move(record), std::move(*download)});
  }

  void give_up() {
    if (last_error) return done(std::unexpected(*last_error));
    done(fail("Could not fetch a valid release JSON from the remote"));
  }
};

}  // namespace

void check_for_update(std::vector<Url> endpoints, CheckRequest request, Fetch fetch,
                      std::function<void(CheckResult)> done) {
  if (endpoints.empty()) return done(fail("Updater does not have any endpoints set."));
  auto check = std::make_shared<Check>();
  check->endpoints = std::move(endpoints);
  check->request = std::move(request);
  check->fetch = std::move(fetch);
  check->done = std::move(done);
  check->ask_next();
}

Json update_metadata(std::uint32_t rid, const SemVer& current_version, const FeedRecord& record) {
  // A missing date or notes becomes JSON null rather than being left out, so all six keys are
  // always present.
  return Json{{"rid", rid},
              {"currentVersion", current_version.to_string()},
              {"version", record.version.to_string()},
              {"date", record.pub_date ? Json(*record.pub_date) : Json(nullptr)},
              {"body", record.notes ? Json(*record.notes) : Json(nullptr)},
              {"rawJson", record.raw}};
}

}  // namespace veyra::updater
