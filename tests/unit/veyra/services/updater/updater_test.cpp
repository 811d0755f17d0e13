// The update service's operations end to end in one process: a feed and an archive on a loopback HTTPS
// server, signatures from the real minisign tool, and an installed bundle in a scratch directory.
#include "veyra/services/updater/updater.hpp"

#include <gtest/gtest.h>

#include "tests/unit/support/https_server.hpp"
#include "tests/unit/support/updater_tools.hpp"
#include "veyra/services/updater/platform.hpp"

namespace veyra::updater {
namespace {

using testing::Entry;
using testing::KeyPair;
using testing::read_file;
using testing::ScratchDir;
using testing::write_archive;
using testing::write_file;
using veyra::testing::HttpReply;
using veyra::testing::HttpsServer;
using veyra::testing::ReceivedRequest;
namespace fs = std::filesystem;

// The same identifier goes into the bundle marker, the Updater and locate_bundle.
constexpr std::string_view kIdentifier = "com.tarnwick";

CheckResult check(const Updater& updater) {
  // Checks with default options and returns the result instead of taking a callback.
  return testing::answer_of<CheckResult>([&](auto done) { updater.check({}, std::move(done)); });
}

Updater::DownloadResult download(const Updater& updater, const UpdateOffer& offer,
                                 std::function<Result<void>(Json)> send) {
  // Downloads with default options; send receives each channel message in turn.
  return testing::answer_of<Updater::DownloadResult>(
      [&](auto done) { updater.download(offer, {}, std::move(send), std::move(done)); });
}

class UpdaterFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed bundle: an executable bin/kestrova holding "old", plus the marker file naming
    // the identifier on one line.
    write_file(bundle_root() / "bin/kestrova", "old");
    fs::permissions(bundle_root() / "bin/kestrova", static_cast<fs::perms>(0755));
    write_file(bundle_root() / kBundleMarker, std::string(kIdentifier) + "\n");
    // The update archive wraps its files in a top-level kestrova directory: the new executable and
    // a 600000-byte file.
    write_archive(scratch_ / "update.tar.gz",
                  {{"kestrova/bin/kestrova", Entry::file, "new", 0755},
                   {"kestrova/share/big", Entry::file, std::string(600000, 'z'), 0644}});
    // archive_ keeps the archive bytes so that serve can be handed them, or an altered copy, as
    // the body.
    archive_ = read_file(scratch_ / "update.tar.gz");
  }

  fs::path bundle_root() const { return scratch_ / "opt/kestrova"; }

  // The feed offers 0.3.2 for this platform, its archive signed by `signer`, served as `served`.
  void serve(const KeyPair& signer, std::string served) {
    // The signature covers the archive file on disk, not `served`, so altered served bytes do not
    // match it.
    const std::string signature = testing::base64(signer.sign(scratch_ / "update.tar.gz"));
    // served_ is compared with the downloaded file in update.
    served_ = served;
    // Replaces any earlier server, so one test can call serve again with another signer.
    server_ = std::make_unique<HttpsServer>(
        [this, served = std::move(served), signature](const ReceivedRequest& r, std::size_t) {
          HttpReply reply;
          if (r.target == "/archive.tar.gz") {
            reply.body = served;
          } else if (r.target == "/gone.tar.gz") {
            reply.status = 404;
          } else {
            // /feed-gone.json offers an archive URL that answers 404; every other feed path points
            // at /archive.tar.gz.
            const std::string archive = r.target == "/feed-gone.json" ? "/gone.tar.gz" : "/archive.tar.gz";
            reply.body =
                Json{{"version", "0.3.2"},
                     {"platforms",
                      {{platform_feed_key(),
                        {{"url", "https://" + server_->address() + archive}, {"signature", signature}}}}}}
                    .dump();
          }
          return reply;
        });
  }

  Updater updater(const KeyPair& trusted, std::string_view feed = "/feed.json") const {
    // The endpoint and pubkey go through read_updater_settings the way plugin config does.
    auto settings =
        read_updater_settings({{"endpoints", {"https://" + server_->address() + std::string(feed)}},
                               {"pubkey", trusted.pubkey_setting()}});
    EXPECT_TRUE(settings) << settings.error().message;
    // The installed version is 0.3.1, and the bundle is located from its executable path and the
    // identifier.
    return Updater(
        *settings, *SemVer::parse("0.3.1"), std::string(kIdentifier),
        locate_bundle(bundle_root() / "bin/kestrova", kIdentifier),
        {.trusted_ca_file = veyra::testing::TestCertificates::get().ca_file, .after_install_step = {}});
  }

  // Check, download and install; the channel's messages land in `messages`.
  Result<void> update(const Updater& updater, std::vector<Json>& messages) const {
    auto offer = check(updater);
    if (!offer) return std::unexpected(offer.error());
    if (!*offer) return fail("no update");
    // Every message is kept, in order, for the test to check.
    auto archive = download(updater, **offer, [&](Json message) -> Result<void> {
      messages.push_back(std::move(message));
      return {};
    });
    if (!archive) return std::unexpected(archive.error());
    // downloaded_ is mutable because update is const; the tests read it after the install.
    downloaded_ = (*archive)->file();
    EXPECT_TRUE(read_file(downloaded_) == served_) << "the bytes as served";
    // The download's directory is open to its owner alone.
    EXPECT_EQ(fs::status(downloaded_.parent_path()).permissions(), fs::perms::owner_all);
    // The install takes both the offer and the downloaded archive; a signature that does not
    // verify fails here, as NothingIsInstalledThatDoesNotVerify shows.
    return updater.install(**offer, **archive);
  }

  // Names directly under opt, the bundle's parent directory.
  std::vector<std::string> beside_the_bundle() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_ / "opt"))
      names.push_back(entry.path().filename());
    return names;
  }

  static inline ScratchDir* keys_dir_ = nullptr;
  static inline KeyPair* trusted_ = nullptr;
  static inline KeyPair* other_ = nullptr;
  // The key pairs are made once per suite and shared by every test; they live in keys_dir_, which
  // is deleted last.
  static void SetUpTestSuite() {
    keys_dir_ = new ScratchDir;
    trusted_ = new KeyPair(KeyPair::make(keys_dir_->path(), "trusted"));
    other_ = new KeyPair(KeyPair::make(keys_dir_->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete other_;
    delete trusted_;
    delete keys_dir_;
  }

  ScratchDir scratch_;
  std::string archive_;
  std::string served_;
  std::unique_ptr<HttpsServer> server_;
  mutable fs::path downloaded_;
};

TEST_F(UpdaterFlow, ASignedUpdateReplacesTheBundleAfterItsMessagesInOrder) {
  serve(*trusted_, archive_);
  std::vector<Json> messages;
  const auto updated = update(updater(*trusted_), messages);
  ASSERT_TRUE(updated) << updated.error().message;

  EXPECT_EQ(read_file(bundle_root() / "bin/kestrova"), "new");
  // Nothing is left beside the bundle but the bundle itself.
  EXPECT_EQ(beside_the_bundle(), std::vector<std::string>{"kestrova"});
  EXPECT_FALSE(fs::exists(downloaded_.parent_path())) << "the download's directory goes with it";

  // Started, at least one Progress, then Finished.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", archive_.size()}}}}));
  EXPECT_EQ(messages.back(), (Json{{"event", "Finished"}}));
  std::size_t received = 0;
  for (auto it = messages.begin() + 1; it != messages.end() - 1; ++it) {
    ASSERT_EQ((*it)["event"], "Progress") << it->dump();
    received += (*it)["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, archive_.size());
}

TEST_F(UpdaterFlow, NothingIsInstalledThatDoesNotVerify) {
  std::string flipped = archive_;
  // One bit of the middle byte is flipped, while the trusted key signed the original.
  flipped[flipped.size() / 2] ^= 0x20;
  struct Case {
    const char* name;
    const KeyPair* signer;
    std::string served;
    std::string error;
  };
  // "another key" signs with other_ while the Updater trusts trusted_.
  const Case cases[] = {
      {"another key", other_, archive_, "the update was signed with the key "},
      {"a flipped byte", trusted_, flipped, "the update's signature is not valid"},
  };
  for (const auto& c : cases) {
    serve(*c.signer, c.served);
    std::vector<Json> messages;
    const auto updated = update(updater(*trusted_), messages);
    ASSERT_FALSE(updated) << c.name;
    EXPECT_TRUE(updated.error().message.starts_with(c.error)) << c.name << ": " << updated.error().message;
    // The old executable stays in place after each refusal.
    EXPECT_EQ(read_file(bundle_root() / "bin/kestrova"), "old") << c.name;
    EXPECT_EQ(beside_the_bundle(), std::vector<std::string>{"kestrova"}) << c.name;
  }
}

TEST_F(UpdaterFlow, ADownloadThatFailsSendsNoMessage) {
  serve(*trusted_, archive_);
  // The feed checks out, but its archive URL answers 404.
  const Updater gone = updater(*trusted_, "/feed-gone.json");
  const auto offer = check(gone);
  ASSERT_TRUE(offer && *offer);
  std::vector<Json> messages;
  const auto archive = download(gone, **offer, [&](Json message) -> Result<void> {
    messages.push_back(std::move(message));
    return {};
  });
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().message, "Download request failed with status: 404");
  // Started is never sent when the status is an error.
  EXPECT_TRUE(messages.empty());
}

TEST_F(UpdaterFlow, DownloadsStillHeldAtExitAreRemoved) {
  serve(*trusted_, archive_);
  const Updater flow = updater(*trusted_);
  const auto offer = check(flow);
  ASSERT_TRUE(offer && *offer);
  const auto archive = download(flow, **offer, [](Json) -> Result<void> { return {}; });
  ASSERT_TRUE(archive) << archive.error().message;
  ASSERT_TRUE(fs::exists((*archive)->file()));
  // remove_downloads deletes the download's directory while archive still holds it.
  flow.remove_downloads();
  EXPECT_FALSE(fs::exists((*archive)->file().parent_path()));
}

}  // namespace
}  // namespace veyra::updater
