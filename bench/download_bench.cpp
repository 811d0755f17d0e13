// One update download as the update service makes it (a private directory, a Progress message for
// every piece to a page that takes them all), timed from outside by bench/update_download_bench.py
// against `curl -o` of the same file. Usage: bench_download <archive address> <trusted CA file>
#include <cstdio>
#include <future>

#include "veyra/services/updater/updater.hpp"

int main(int argc, char** argv) {
  using namespace veyra;
  using namespace veyra::updater;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <archive address> <trusted CA file>\n", argv[0]);
    return 2;
  }
  auto record = read_feed_record(Json{{"version", "0.3.2"}, {"url", argv[1]}, {"signature", "unused"}});
  auto settings = read_updater_settings(Json{{"endpoints", {argv[1]}}});
  if (!record || !settings) {
    std::fprintf(stderr, "%s\n", (!record ? record.error() : settings.error()).message.c_str());
    return 2;
  }
  auto download = pick_download(*record, "any");
  const UpdateOffer offer{*record, *download};
  const Updater updater(*settings, *SemVer::parse("0.3.1"), "com.tarnwick", fail("no bundle"),
                        {.trusted_ca_file = argv[2], .after_install_step = {}});
  std::promise<Updater::DownloadResult> answer;
  std::size_t messages = 0;
  updater.download(
      offer, {},
      [&](Json) -> Result<void> {
        ++messages;
        return {};
      },
      [&](Updater::DownloadResult archive) { answer.set_value(std::move(archive)); });
  const auto archive = answer.get_future().get();
  if (!archive) {
    std::fprintf(stderr, "%s\n", archive.error().message.c_str());
    return 1;
  }
  std::printf("%zu messages\n", messages);
  return 0;
}
