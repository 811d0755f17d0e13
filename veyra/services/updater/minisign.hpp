#pragma once
// Minisign public keys and signatures (Ed25519, with libsodium): reading their files and checking a
// signature as the minisign tool does, the trusted comment included.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"

namespace veyra::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

// The key id as minisign prints it: the eight bytes as one little-endian number, in upper-case hex
// without leading zeros.
std::string key_id_text(const KeyId& id);

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};

  // The text of a public-key file: an untrusted comment line, then base64 of "Ed", key id and key.
  static Result<PublicKey> from_file_text(std::string_view text);
  // Base64 of such a file, as the updater's settings carry it.
  static Result<PublicKey> from_base64(std::string_view text);
};

struct Signature {
  enum class Algorithm {
    legacy,     // "Ed": Ed25519 over the bytes themselves
    prehashed,  // "ED": Ed25519 over their BLAKE2b-512 digest
  };

  Algorithm algorithm = Algorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  // Ed25519 over `signature` followed by the trusted comment.
  std::array<std::uint8_t, 64> global_signature{};

  // The four lines of a signature file: untrusted comment, signature, trusted comment, global signature.
  static Result<Signature> from_file_text(std::string_view text);
  // Base64 of such a file, as an update feed carries it.
  static Result<Signature> from_base64(std::string_view text);
};

// Checks the key id, the signature over `data`, and the trusted comment's signature.
Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);
// The same over a file's bytes; a prehashed signature reads the file in pieces, a legacy one maps it.
Result<void> verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file);

}  // namespace veyra::updater::minisign
