// Feeds the minisign readers a key or signature file, both as its text and as the base64 of it that
// settings and feeds carry: PublicKey::from_file_text / from_base64 and Signature::from_file_text /
// from_base64, on the same input. Every signature read is then verified, which must not crash, against
// data signed by a key made for these seeds and against the input itself; and every key read is used
// to verify a genuine signature. Ed25519 admits no second signature, and no second key, for the same
// bytes: a verification that passes is of exactly the genuine key, signature, trusted comment and
// global signature (the untrusted comment and key id are not signed and may differ).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "veyra/services/updater/minisign.hpp"

namespace {

namespace minisign = veyra::updater::minisign;

// The seeds' key (its secret half was not kept) and what it signed, as corpus/minisign/ has them.
constexpr std::string_view kKeyFile =
    "untrusted comment: minisign public key 98E655C0D2C4679D\n"
    "RWSdZ8TSwFXmmPhm0owg5mh2kMgvuPghaiHdLEVhGrhfWjP4M0LxIpGQ\n";
constexpr std::string_view kArchive = "kestrova 0.3.2 linux-x86_64 archive\n";
constexpr std::string_view kArchiveSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUSdZ8TSwFXmmCkpJwS5kqe5wIjj6qbT2Vyby9gd3XUNfObKLb6sAQ0RFn2gYTe6BeTE4p5iIdXUeUNrgJKJUj5h0xFgQc15Xgw=\n"
    "trusted comment: timestamp:1767323045\tfile:kestrova-0.3.2-linux-x86_64.tar.gz\thashed\n"
    "n+WJWNPaX4ClA1CNVow0iomvZHowlnvTyONrB3b6IxN9devQNA+uBH0fQqlZ7OBeYp0ezfaBd71sYNy2x1MBBg==\n";
constexpr std::string_view kLegacy = "kestrova 0.3.2 legacy\n";
constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWSdZ8TSwFXmmKptm47kqNQTmMcjhMufo4YCNk1zHMvI9DIi5a+qohi5dh2tXMh5NZdt8KZ6md7XoNU40fIN4Kadj9E8l5iH8wg=\n"
    "trusted comment: timestamp:1767323045\tfile:legacy.bin\n"
    "kr6iia591qnhbWHOkA5pXUi/+d8wckejFBJOyzvLxC24QBPrYOG/YPC07yu4OZBwltzzYEP62wwBvDP3/Q+5AA==\n";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool same_signed_parts(const minisign::Signature& a, const minisign::Signature& b) {
  return a.algorithm == b.algorithm && a.signature == b.signature && a.trusted_comment == b.trusted_comment &&
         a.global_signature == b.global_signature;
}

struct Genuine {
  minisign::PublicKey key;
  struct Signed {
    std::string_view data;
    minisign::Signature signature;
  };
  std::vector<Signed> signatures;
};

const Genuine& genuine() {
  static const Genuine parsed = [] {
    Genuine g{*minisign::PublicKey::from_file_text(kKeyFile), {}};
    g.signatures.push_back({kArchive, *minisign::Signature::from_file_text(kArchiveSignature)});
    g.signatures.push_back({kLegacy, *minisign::Signature::from_file_text(kLegacySignature)});
    return g;
  }();
  return parsed;
}

void check_signature(const minisign::Signature& signature, std::string_view input) {
  // The genuine key under the signature's key id, so that the check goes on to the signatures.
  minisign::PublicKey key = genuine().key;
  key.key_id = signature.key_id;
  for (const auto& [data, original] : genuine().signatures) {
    if (minisign::verify(key, signature, bytes_of(data)) && !same_signed_parts(signature, original))
      __builtin_trap();
  }
  // The input is a signature file, never the bytes that the genuine signatures are over.
  if (minisign::verify(key, signature, bytes_of(input))) __builtin_trap();
}

void check_key(const minisign::PublicKey& key) {
  for (const auto& [data, original] : genuine().signatures) {
    if (minisign::verify(key, original, bytes_of(data)) && key.key != genuine().key.key) __builtin_trap();
  }
  (void)minisign::key_id_text(key.key_id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& signature :
       {minisign::Signature::from_file_text(input), minisign::Signature::from_base64(input)}) {
    if (signature) check_signature(*signature, input);
  }
  for (const auto& key :
       {minisign::PublicKey::from_file_text(input), minisign::PublicKey::from_base64(input)}) {
    if (key) check_key(*key);
  }
  return 0;
}
