#include "veyra/services/updater/check.hpp"

#include "veyra/services/updater/placeholders.hpp"
#include "veyra/services/updater/platform.hpp"

namespace veyra::updater {

CheckRequest check_request(SemVer current_version, const std::optional<std::string>& target,
                           bool allow_downgrades) {
  CheckRequest request;
  request.current_version = std::move(current_version);
  request.target = target.value_or(std::string(kTarget));
  request.feed_key = target.value_or(platform_feed_key());
  request.arch = std::string(kArch);
  request.allow_downgrades = allow_downgrades;
  return request;
}

Result<std::optional<UpdateOffer>> check_for_update(const std::vector<Url>& endpoints,
                                                    const CheckRequest& request, const Fetch& fetch) {
  if (endpoints.empty()) return fail("Updater does not have any endpoints set.");
  const std::string current = request.current_version.to_string();
  std::optional<Error> last_error;
  std::optional<FeedRecord> record;
  for (const Url& endpoint : endpoints) {
    const std::string address =
        substitute_placeholders(endpoint.str(), {current, request.target, request.arch});
    auto url = Url::parse(address);
    if (!url) {
      last_error = url.error();
      continue;
    }
    auto response = fetch(*url);
    if (!response) {
      last_error = response.error();
      continue;
    }
    if (response->status == 204) return std::nullopt;
    if (response->status < 200 || response->status > 299) continue;
    Json body;
    try {
      // As a view, read by the parser that also reads the pages' calls.
      body = Json::parse(std::string_view(response->body));
    } catch (const Json::parse_error& error) {
      last_error = Error("the updater response from " + url->str() + " is not JSON: " + error.what());
      continue;
    }
    auto read = read_feed_record(body);
    if (!read) {
      last_error = read.error();
      continue;
    }
    record = std::move(*read);
    break;
  }
  if (!record) {
    if (last_error) return std::unexpected(*last_error);
    return fail("Could not fetch a valid release JSON from the remote");
  }
  if (!offers_update(request.current_version, record->version, request.allow_downgrades)) return std::nullopt;
  auto download = pick_download(*record, request.feed_key);
  if (!download) return std::unexpected(download.error());
  return UpdateOffer{std::move(*record), std::move(*download)};
}

Json update_metadata(std::uint32_t rid, const SemVer& current_version, const FeedRecord& record) {
  return Json{{"rid", rid},
              {"currentVersion", current_version.to_string()},
              {"version", record.version.to_string()},
              {"date", record.pub_date ? Json(*record.pub_date) : Json(nullptr)},
              {"body", record.notes ? Json(*record.notes) : Json(nullptr)},
              {"rawJson", record.raw}};
}

}  // namespace veyra::updater
