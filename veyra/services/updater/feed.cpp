/*
 * Reads a feed's JSON object into a FeedRecord and makes the decisions on it. read_feed_record
 * checks each field in turn through optional_text, read_version and read_download_fields, and
 * returns the first error it meets; pub_date is checked by is_rfc3339. offers_update compares the
 * versions, and pick_download chooses between the record's platforms map and its own url and
 * signature.
 */
#include "veyra/services/updater/feed.hpp"

#include "veyra/core/invoke.hpp"

namespace veyra::updater {
namespace {

Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  // Absent and null are both treated as unset, so a null field is not an error.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail("`" + std::string(key) + "`: " + invalid_type(*it, "a string"));
  return it->get<std::string>();
}

Result<DownloadFields> read_download_fields(const Json& object, std::string_view where) {
  DownloadFields fields;
  auto url = optional_text(object, "url");
  // where puts the entry in front of the message, such as "`platforms.x`: ", and is empty for the
  // record's own fields.
  if (!url) return fail(std::string(where) + url.error().message);
  if (const auto& text = *url) {
    auto parsed = Url::parse(*text);
    if (!parsed) return fail(std::string(where) + "`url`: " + parsed.error().message);
    fields.url = std::move(*parsed);
  }
  auto signature = optional_text(object, "signature");
  if (!signature) return fail(std::string(where) + signature.error().message);
  fields.signature = std::move(*signature);
  return fields;
}

Result<SemVer> read_version(const Json& body) {
  auto version = optional_text(body, "version");
  if (!version) return std::unexpected(version.error());
  // name is consulted only when version is missing or null; a version of the wrong type fails
  // without trying name.
  if (!*version) {
    version = optional_text(body, "name");
    if (!version) return std::unexpected(version.error());
  }
  const std::optional<std::string>& given = *version;
  if (!given) return fail("the `version` field was not set on the updater response");
  std::string_view text = *given;
  while (text.starts_with('v')) text.remove_prefix(1);
  return SemVer::parse(text);
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A year divisible by 4 is a leap year unless it is divisible by 100 and not by 400. The caller
  // has already checked that month is between 1 and 12, so the index stays in range.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // At least 20 characters are needed: 19 for the date and time, plus a one-character zone.
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day))
    return false;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return false;
  if (!digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second))
    return false;
  // Ranges are checked only after every field has been read; a second of 60 is allowed for a leap
  // second.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60)
    return false;
  std::size_t at = 19;
  // A fraction may have any number of digits, but it needs at least one.
  if (text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return false;
  }
  if (at >= text.size()) return false;
  // A Z must be the last character. A numeric offset must be exactly six characters, such as
  // "+01:00", and end the text.
  if (text[at] == 'Z' || text[at] == 'z') return at + 1 == text.size();
  int offset_hour = 0, offset_minute = 0;
  return (text[at] == '+' || text[at] == '-') && at + 6 == text.size() &&
         digits(text, at + 1, 2, offset_hour) && text[at + 3] == ':' &&
         digits(text, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

Result<FeedRecord> read_feed_record(const Json& body) {
  if (!body.is_object()) return fail("the updater response is not a JSON object: " + body.dump());
  FeedRecord record;
  auto version = read_version(body);
  if (!version) return std::unexpected(version.error());
  record.version = std::move(*version);

  auto notes = optional_text(body, "notes");
  if (!notes) return std::unexpected(notes.error());
  record.notes = std::move(*notes);

  auto pub_date = optional_text(body, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  if (const auto& date = *pub_date; date && !is_rfc3339(*date))
    return fail("invalid value for `pub_date`: " + Json(*date).dump() + " is not an RFC 3339 date and time");
  record.pub_date = std::move(*pub_date);

  // A platforms value that is present and not null replaces the record's own url and signature
  // entirely, and every entry must be an object.
  if (const auto it = body.find("platforms"); it != body.end() && !it->is_null()) {
    if (!it->is_object()) return fail("`platforms`: " + invalid_type(*it, "a map"));
    record.platforms.emplace();
    for (const auto& [key, entry] : it->items()) {
      const std::string where = "`platforms." + key + "`: ";
      if (!entry.is_object()) return fail(where + invalid_type(entry, "a map"));
      auto fields = read_download_fields(entry, where);
      if (!fields) return std::unexpected(fields.error());
      record.platforms->emplace(key, std::move(*fields));
    }
  } else {
    auto fields = read_download_fields(body, "");
    if (!fields) return std::unexpected(fields.error());
    record.own = std::move(*fields);
  }
  record.raw = body;
  return record;
}

bool offers_update(const SemVer& current, const SemVer& feed, bool allow_downgrades) {
  // With downgrades allowed, any different version counts: a current 2.0.0 and a feed 1.9.0 give
  // true. Equal versions never do.
  return allow_downgrades ? feed != current : feed > current;
}

Result<Download> pick_download(const FeedRecord& record, std::string_view feed_key) {
  const DownloadFields* fields = &record.own;
  if (record.platforms) {
    // With a platforms map, only the entry under feed_key is used; the record's own fields are not
    // a fallback.
    const auto it = record.platforms->find(std::string(feed_key));
    if (it == record.platforms->end())
      return fail("the platform `" + std::string(feed_key) +
                  "` was not found on the response `platforms` object");
    fields = &it->second;
  }
  // A record can parse with either field missing; it fails only here, when its download is picked.
  if (!fields->url) return fail("the `url` field was not set on the updater response");
  if (!fields->signature) return fail("the `signature` field was not set on the updater response");
  return Download{*fields->url, *fields->signature};
}

}  // namespace veyra::updater
