#pragma once
// The update feed's answer: reading the feed record, deciding whether it offers an update, and picking
// this platform's archive. Pure decisions, no I/O.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/base/semver.hpp"
#include "veyra/base/url.hpp"

namespace veyra::updater {

// An archive and its signature (base64 of a minisign signature file).
struct Download {
  Url url;
  std::string signature;
};

// An entry of "platforms", or the record's own "url" and "signature": either may be missing until
// the download is picked.
struct DownloadFields {
  std::optional<Url> url;
  std::optional<std::string> signature;
};

struct FeedRecord {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as the feed wrote it
  std::optional<std::map<std::string, DownloadFields>> platforms;
  DownloadFields own;  // "url" and "signature" of a record without "platforms"
  Json raw;            // the whole feed object
};

// Fails for a body that is not a feed record: not an object, no version, or a field of the wrong form.
Result<FeedRecord> read_feed_record(const Json& body);

// Whether the feed's version is an update over `current`: greater, or with downgrades allowed, any
// other version.
bool offers_update(const SemVer& current, const SemVer& feed, bool allow_downgrades);

// The archive for the platform named by `feed_key`, or the refusal that says what the record lacks.
Result<Download> pick_download(const FeedRecord& record, std::string_view feed_key);

// Whether `text` is an RFC 3339 date and time ("2026-01-02T03:04:05Z", "...05.25+01:00").
bool is_rfc3339(std::string_view text);

}  // namespace veyra::updater
