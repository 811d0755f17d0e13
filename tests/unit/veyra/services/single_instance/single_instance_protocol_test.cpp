// The later-launch protocol without sockets: the path, the message both ways, and the choice a launch
// makes after trying to connect.

#include <gtest/gtest.h>

#include <cerrno>

#include "veyra/base/launch_arguments.hpp"
#include "veyra/services/single_instance/protocol.hpp"

namespace veyra::single_instance {
namespace {

using namespace std::string_literals;

TEST(SingleInstanceProtocol, SocketPathTurnsDotsAndDashesIntoUnderscores) {
  EXPECT_EQ(socket_path("com.tarnwick"), "/tmp/com_tarnwick_si.sock");
  EXPECT_EQ(socket_path("com.tar-nwick.beta-2"), "/tmp/com_tar_nwick_beta_2_si.sock");
}

TEST(SingleInstanceProtocol, DecodeSplitsAtTheFirstDoubleNulThenAtEveryNul) {
  struct Case {
    std::string bytes;
    LaunchMessage expected;
  };
  const Case cases[] = {
      {"/home/u\0\0/bin/kestrova\0kvr-web://a"s, {"/home/u", {"/bin/kestrova", "kvr-web://a"}}},
      {"/home/u\0/bin/kestrova"s, {"", {""}}},  // no double NUL: nothing is taken from it
      {""s, {"", {""}}},
      {"/home/u\0\0"s, {"/home/u", {""}}},    // empty argument text: one empty argument
      {"\0\0a\0\0b"s, {"", {"a", "", "b"}}},  // an empty argument between two
      {"/d\0\0\0a"s, {"/d", {"", "a"}}},      // the third NUL belongs to the arguments
      {"/caf\xc3\xa9\0\0\xf0\x9f\x98\x80"s, {"/caf\xc3\xa9", {"\xf0\x9f\x98\x80"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(decode_message(c.bytes), c.expected);
  }
}

TEST(SingleInstanceProtocol, DecodeDropsAMessageThatIsNotUtf8) {
  EXPECT_EQ(decode_message("/d\0\0\xff"s), std::nullopt);
  EXPECT_EQ(decode_message("/d\xc3\0\0a"s), std::nullopt);        // a sequence cut short by the separator
  EXPECT_EQ(decode_message("\xed\xa0\x80\0\0a"s), std::nullopt);  // a surrogate
}

TEST(SingleInstanceProtocol, EncodedLaunchDecodesToItself) {
  const LaunchMessage launch{"/home/u/w", {"/usr/bin/kestrova", "", "kvr-web://a?b=c", "caf\xc3\xa9"}};
  EXPECT_EQ(encode_message(launch.cwd, launch.args),
            "/home/u/w\0\0/usr/bin/kestrova\0\0kvr-web://a?b=c\0caf\xc3\xa9"s);
  EXPECT_EQ(decode_message(encode_message(launch.cwd, launch.args)), launch);
}

TEST(SingleInstanceProtocol, EncodeKeepsALaunchWithBadBytesReadable) {
  const auto decoded = decode_message(encode_message("/home/\xff", {"/bin/k",
                                                                    "a\xff"
                                                                    "b"}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->cwd, "");
  EXPECT_EQ(decoded->args, (std::vector<std::string>{"/bin/k",
                                                     "a\xef\xbf\xbd"
                                                     "b"}));
}

TEST(SingleInstanceProtocol, ChooseRole) {
  struct Case {
    int connect_errno;
    bool own_user;
    Role expected;
  };
  const Case cases[] = {
      {0, true, Role::kHandOver},
      {0, false, Role::kRunAlone},  // another user listens there: it hears nothing of this launch
      {ENOENT, false, Role::kListen},
      {ECONNREFUSED, false, Role::kListen},  // left by a killed instance
      {EACCES, false, Role::kRunAlone},
      {ENOTDIR, false, Role::kRunAlone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.connect_errno) + (c.own_user ? " own user" : ""));
    EXPECT_EQ(choose_role(c.connect_errno, c.own_user), c.expected);
  }
}

TEST(LaunchArguments, SplitsTheSystemsCommandLine) {
  EXPECT_EQ(split_command_line("/bin/k\0kvr-web://a\0\0b\0"s),
            (std::vector<std::string>{"/bin/k", "kvr-web://a", "", "b"}));
  EXPECT_EQ(split_command_line("/bin/k"), (std::vector<std::string>{"/bin/k"}));
  EXPECT_TRUE(split_command_line("").empty());
}

TEST(LaunchArguments, AreThisProcesssOwn) {
  const auto args = launch_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_TRUE(args.front().ends_with("test_veyra_services_single_instance")) << args.front();
}

}  // namespace
}  // namespace veyra::single_instance
