// The update service's two heavy steps against the standard tools on the same files in the same run:
// minisign verification (ours against `minisign -V`) and the install of a 50 MiB archive (unpacking
// beside the bundle and the swap, against `tar xzf` of the same archive). Throughput is reported as
// bytes_per_second of the file (the archive, for the install).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "tests/unit/support/updater_tools.hpp"
#include "veyra/services/updater/bundle.hpp"
#include "veyra/services/updater/minisign.hpp"

namespace veyra::updater {
namespace {

using testing::KeyPair;
using testing::run_tool;
using testing::ScratchDir;
namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kVerifiedSize = 256 * kMiB;
constexpr std::size_t kTreeSize = 88 * kMiB;  // gzip makes about 50 MiB of it
constexpr std::string_view kIdentifier = "com.tarnwick";

// Bytes that gzip cannot shrink: the file to verify.
std::string noise(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::mt19937_64 generator(seed);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = generator();
    std::memcpy(bytes.data() + i, &word, 8);
  }
  return bytes;
}

// Four bits of chance per byte: gzip shrinks it to a little over half, about as it does programs.
std::string compressible(std::size_t size, std::uint64_t seed) {
  std::string bytes = noise(size, seed);
  for (char& byte : bytes) byte = static_cast<char>('a' + (static_cast<unsigned char>(byte) & 0x0F));
  return bytes;
}

struct Fixture {
  ScratchDir scratch;
  KeyPair keys = KeyPair::make(scratch.path(), "bench");
  fs::path payload = scratch / "payload.bin";
  std::string prehashed;
  std::string legacy;
  fs::path archive = scratch / "kestrova.tar.gz";
  fs::path bundle_parent = scratch / "opt";

  Fixture() {
    testing::write_file(payload, noise(kVerifiedSize, 1));
    prehashed = keys.sign(payload);
    fs::copy_file(payload.string() + ".minisig", scratch / "payload.prehashed.minisig");
    legacy = keys.sign(payload, /*legacy=*/true);
    fs::rename(payload.string() + ".minisig", scratch / "payload.legacy.minisig");

    // An installed bundle's tree, archived by the real tar: the executable and files that make an
    // archive of about 50 MiB.
    const fs::path tree = scratch / "tree/kestrova";
    testing::write_file(tree / "bin/kestrova", "#!/bin/sh\n");
    fs::permissions(tree / "bin/kestrova", static_cast<fs::perms>(0755));
    for (int i = 0; i < 10; ++i)
      testing::write_file(tree / "lib" / ("part" + std::to_string(i) + ".bin"),
                          compressible(kTreeSize / 10, static_cast<std::uint64_t>(10 + i)));
    if (run_tool({"tar", "czf", archive.string(), "-C", (scratch / "tree").string(), "kestrova"}) != 0)
      throw std::runtime_error("tar czf failed");
    fs::create_directories(bundle_parent);
  }

  minisign::PublicKey key() const { return *minisign::PublicKey::from_base64(keys.pubkey_setting()); }
  static minisign::Signature signature(const std::string& text) {
    return *minisign::Signature::from_base64(testing::base64(text));
  }

  // A small installed bundle, as the client's is before the update.
  Bundle fresh_bundle() const {
    const fs::path root = bundle_parent / "kestrova";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    testing::write_file(root / "bin/kestrova", "#!/bin/sh\n");
    fs::permissions(root / "bin/kestrova", static_cast<fs::perms>(0755));
    testing::write_file(root / kBundleMarker, std::string(kIdentifier) + "\n");
    return {root, "bin/kestrova"};
  }
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void verify_ours(benchmark::State& state, bool legacy) {
  auto& f = fixture();
  const auto key = f.key();
  const auto signature = Fixture::signature(legacy ? f.legacy : f.prehashed);
  for (auto _ : state)
    if (!minisign::verify_file(key, signature, f.payload)) state.SkipWithError("verification failed");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kVerifiedSize));
}

void verify_tool(benchmark::State& state, bool legacy) {
  auto& f = fixture();
  const auto signature = f.scratch / (legacy ? "payload.legacy.minisig" : "payload.prehashed.minisig");
  for (auto _ : state)
    if (run_tool({"minisign", "-V", "-q", "-p", f.keys.public_key.string(), "-x", signature.string(), "-m",
                  f.payload.string()}) != 0)
      state.SkipWithError("minisign -V failed");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kVerifiedSize));
}

void BM_VerifyPrehashed(benchmark::State& state) {
  verify_ours(state, false);
}
void BM_MinisignVerifyPrehashed(benchmark::State& state) {
  verify_tool(state, false);
}
void BM_VerifyLegacy(benchmark::State& state) {
  verify_ours(state, true);
}
void BM_MinisignVerifyLegacy(benchmark::State& state) {
  verify_tool(state, true);
}

void BM_Install(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    const Bundle bundle = f.fresh_bundle();
    state.ResumeTiming();
    if (auto installed = install_bundle(bundle, f.archive, kIdentifier); !installed)
      state.SkipWithError(installed.error().message.c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(f.archive)));
  state.counters["archive_MiB"] = static_cast<double>(fs::file_size(f.archive)) / kMiB;
}

void BM_TarXzf(benchmark::State& state) {
  auto& f = fixture();
  const fs::path into = f.bundle_parent / "tar-target";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ignored;
    fs::remove_all(into, ignored);
    fs::create_directories(into);
    state.ResumeTiming();
    if (run_tool({"tar", "xzf", f.archive.string(), "-C", into.string()}) != 0)
      state.SkipWithError("tar xzf failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(f.archive)));
  state.counters["archive_MiB"] = static_cast<double>(fs::file_size(f.archive)) / kMiB;
}

// Whole-file operations of a few hundred milliseconds: a handful of runs each, timed by the clock on
// the wall, since the tools run in processes of their own.
BENCHMARK(BM_VerifyPrehashed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_MinisignVerifyPrehashed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_VerifyLegacy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_MinisignVerifyLegacy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Install)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TarXzf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace veyra::updater

BENCHMARK_MAIN();
