// Feeds read_feed_record the update feed's answer, any JSON, and pick_download the record it reads.
// Neither throws. A record read from an object keeps that object, carries a version that prints and
// parses back to itself and is no update over itself, and has a valid pub_date when it has one. The
// download picked for a platform is there exactly when the record's entry for it (or, without
// "platforms", the record itself) names both the address and the signature, and it is those two; its
// address parses from its own text to the same address, part for part.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/json_input.hpp"
#include "veyra/services/updater/feed.hpp"

namespace {

using veyra::Json;
namespace updater = veyra::updater;

bool same_parts(const veyra::Url& a, const veyra::Url& b) {
  return a.str() == b.str() && a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() &&
         a.path() == b.path() && a.query() == b.query() && a.fragment() == b.fragment();
}

void check_download(const updater::FeedRecord& record, const std::string& feed_key,
                    const updater::DownloadFields* fields) {
  const auto download = updater::pick_download(record, feed_key);
  const bool complete = fields != nullptr && fields->url && fields->signature;
  if (download.has_value() != complete) std::abort();
  if (!download) return;
  if (download->url != *fields->url || download->signature != *fields->signature) std::abort();
  const auto reparsed = veyra::Url::parse(download->url.str());
  if (!reparsed || !same_parts(*reparsed, download->url)) std::abort();
}

void check(const Json& body) {
  const auto record = updater::read_feed_record(body);
  if (!record) {
    if (record.error().message.empty()) std::abort();
    return;
  }
  if (!body.is_object() || record->raw != body) std::abort();

  const auto printed = veyra::SemVer::parse(record->version.to_string());
  if (!printed || *printed != record->version) std::abort();
  if (updater::offers_update(record->version, record->version, false) ||
      updater::offers_update(record->version, record->version, true))
    std::abort();
  if (record->pub_date && !updater::is_rfc3339(*record->pub_date)) std::abort();

  if (!record->platforms) {
    check_download(*record, "linux-x86_64", &record->own);
    return;
  }
  for (const auto& [key, fields] : *record->platforms) check_download(*record, key, &fields);
  if (!record->platforms->contains("linux-x86_64")) check_download(*record, "linux-x86_64", nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::check_json_input(data, size, "a feed record", check);
}
