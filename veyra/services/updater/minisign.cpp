/*
 * Parses minisign public keys and signatures and verifies data or a file against them with
 * libsodium. Key and signature text is split by lines_of and decoded by base64_decode into
 * fixed-size arrays. verify and verify_file first require matching key ids, then call
 * check_signatures. That checks the Ed25519 signature over the message, then the global signature
 * over the signature plus the trusted comment. A legacy signature covers the raw bytes and a
 * prehashed one their BLAKE2b-512 digest; verify_file maps the file for the first and streams it
 * through the hash for the second.
 */
#include "veyra/services/updater/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace veyra::updater::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kHashSize = crypto_generichash_blake2b_BYTES_MAX;  // 64: BLAKE2b-512

// copy_into relies on these sizes: 32-byte keys and 64-byte signatures.
static_assert(crypto_sign_ed25519_PUBLICKEYBYTES == 32 && crypto_sign_ed25519_BYTES == 64);

bool sodium_ready() {
  // sodium_init runs only on the first call, under the local static's thread-safe initialisation;
  // every later call returns the stored result.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Four base64 characters give at most three bytes, and the extra three cover a final partial
  // group: 8 characters get a 9-byte buffer.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are skipped, and the decode must consume the whole text, so trailing spaces or
  // other characters fail it.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The lines of a key or signature file; a line ends with "\n", optionally preceded by "\r".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final newline adds no empty line: "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  // Copies exactly N bytes; every caller checks the decoded length first.
  std::memcpy(to.data(), from, N);
}

Result<void> check_key_id(const PublicKey& key, const Signature& signature) {
  if (signature.key_id != key.key_id)
    return fail("the update was signed with the key " + key_id_text(signature.key_id) +
                ", not with the updater's public key " + key_id_text(key.key_id));
  return {};
}

// The message signed by `signature.signature`, once the bytes (or their digest) are known.
Result<void> check_signatures(const PublicKey& key, const Signature& signature,
                              std::span<const std::uint8_t> signed_message) {
  // signed_message is the data itself for a legacy signature and its 64-byte digest for a
  // prehashed one.
  if (crypto_sign_ed25519_verify_detached(signature.signature.data(), signed_message.data(),
                                          signed_message.size(), key.key.data()) != 0)
    return fail(
        "the update's signature is not valid: it was not made by the updater's public key over "
        "these bytes");
  // The global signature covers the 64 signature bytes followed by the trusted comment text, so
  // the comment cannot change without this check failing.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_ed25519_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                          key.key.data()) != 0)
    return fail(
        "the update's signature is not valid: its trusted comment was not signed by the updater's "
        "public key");
  return {};
}

std::string system_error(std::string_view what, const std::filesystem::path& file) {
  // Reads errno, so it must run right after the call that failed.
  return std::string(what) + " " + file.string() + ": " + std::generic_category().message(errno);
}

// Owns one descriptor and closes it when destroyed, whichever path returns. A negative value is
// never closed, and copying is deleted so the descriptor is closed only once.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Result<void> verify_prehashed_file(const PublicKey& key, const Signature& signature, int fd,
                                   const std::filesystem::path& file) {
  crypto_generichash_blake2b_state state;
  crypto_generichash_blake2b_init(&state, nullptr, 0, kHashSize);
  // The file is hashed in 1 MiB reads, so memory stays bounded whatever the file's size.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried; a count of zero means end of file.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail(system_error("cannot read", file));
    if (count == 0) break;
    crypto_generichash_blake2b_update(&state, buffer.data(), static_cast<unsigned long long>(count));
  }
  std::array<std::uint8_t, kHashSize> digest{};
  crypto_generichash_blake2b_final(&state, digest.data(), digest.size());
  return check_signatures(key, signature, digest);
}

Result<void> verify_legacy_file(const PublicKey& key, const Signature& signature, int fd,
                                const std::filesystem::path& file) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(system_error("cannot read", file));
  const auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a zero length, so an empty file is checked against an empty message instead.
  if (size == 0) return check_signatures(key, signature, {});
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return fail(system_error("cannot map", file));
  // The mapping is released whether or not the check passed.
  auto checked = check_signatures(key, signature, {static_cast<const std::uint8_t*>(mapped), size});
  ::munmap(mapped, size);
  return checked;
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The bytes are printed from last to first, two uppercase hex digits each. An id whose first
  // byte is 0x2A and whose other bytes are zero prints as "2A".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    text += kDigits[*it >> 4];
    text += kDigits[*it & 0xF];
  }
  // As minisign prints a key id: a hexadecimal number, without leading zeros.
  const auto first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

Result<PublicKey> PublicKey::from_file_text(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix))
    return fail(
        "the public key is not a minisign public-key file: expected an untrusted comment line "
        "and a key line");
  const auto decoded = base64_decode(lines[1]);
  // The key line holds 42 bytes: a 2-byte algorithm tag, the 8-byte key id and the 32-byte Ed25519
  // key, copied out in that order below.
  if (!decoded || decoded->size() != 2 + 8 + 32)
    return fail("the public key's key line is not base64 of a 42-byte minisign key");
  if ((*decoded)[0] != 'E' || (*decoded)[1] != 'd')
    return fail("the public key is not an Ed25519 minisign key");
  PublicKey key;
  copy_into(key.key_id, decoded->data() + 2);
  copy_into(key.key, decoded->data() + 10);
  return key;
}

Result<PublicKey> PublicKey::from_base64(std::string_view text) {
  const auto decoded = base64_decode(text);
  if (!decoded) return fail("the public key is not valid base64 of a minisign public-key file");
  // The base64 wraps the whole key file text, comment line included, which is then parsed as such.
  return from_file_text({reinterpret_cast<const char*>(decoded->data()), decoded->size()});
}

Result<Signature> Signature::from_file_text(std::string_view text) {
  const auto lines = lines_of(text);
  // Four lines are needed: untrusted comment, signature, trusted comment and global signature. Any
  // lines after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail(
        "the signature is not a minisign signature file: expected an untrusted comment, the "
        "signature, a trusted comment and its signature");
  const auto decoded = base64_decode(lines[1]);
  if (!decoded || decoded->size() != 2 + 8 + 64)
    return fail("the signature line is not base64 of a 74-byte minisign signature");
  Signature signature;
  const std::string_view algorithm(reinterpret_cast<const char*>(decoded->data()), 2);
  // The tag selects what was signed: "Ed" means the raw bytes, "ED" their BLAKE2b-512 digest.
  if (algorithm == "Ed")
    signature.algorithm = Algorithm::legacy;
  else if (algorithm == "ED")
    signature.algorithm = Algorithm::prehashed;
  else
    return fail("the signature uses an algorithm other than Ed25519");
  copy_into(signature.key_id, decoded->data() + 2);
  copy_into(signature.signature, decoded->data() + 10);
  // Only the text after the prefix is kept, because that text, together with the signature bytes,
  // is what the global signature covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64)
    return fail("the trusted comment's signature is not base64 of a 64-byte signature");
  copy_into(signature.global_signature, global->data());
  return signature;
}

Result<Signature> Signature::from_base64(std::string_view text) {
  const auto decoded = base64_decode(text);
  if (!decoded)
    return fail("The signature " + std::string(text) +
                " could not be decoded, please check if it is a valid base64 string. The signature must be "
                "the contents of the `.sig` file generated by the Veyra bundler, as a string.");
  return from_file_text({reinterpret_cast<const char*>(decoded->data()), decoded->size()});
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return fail("the cryptography library could not be initialised");
  // A key id mismatch fails before any signature is computed, and the message names both ids.
  if (auto same = check_key_id(key, signature); !same) return same;
  if (signature.algorithm == Signature::Algorithm::legacy) return check_signatures(key, signature, data);
  std::array<std::uint8_t, kHashSize> digest{};
  crypto_generichash_blake2b(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  return check_signatures(key, signature, digest);
}

Result<void> verify_file(const PublicKey& key, const Signature& signature,
                         const std::filesystem::path& file) {
  if (!sodium_ready()) return fail("the cryptography library could not be initialised");
  if (auto same = check_key_id(key, signature); !same) return same;
  // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(system_error("cannot open", file));
  if (signature.algorithm == Signature::Algorithm::legacy)
    return verify_legacy_file(key, signature, fd.get(), file);
  return verify_prehashed_file(key, signature, fd.get(), file);
}

}  // namespace veyra::updater::minisign
