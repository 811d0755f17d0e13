// The running instance's side of the later-launch socket, in process: the real socket under a test
// identifier, later launches sent by the same code that a real later launch runs. Two real client
// processes on the client's own socket are the end-to-end suite's.

#include "veyra/services/single_instance/single_instance_service.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "veyra/backends/inproc/inproc_backend.hpp"
#include "veyra/runtime/runtime.hpp"
#include "veyra/shell/app.hpp"

namespace veyra::single_instance {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// A socket path of this test process alone, so that tests may run side by side.
std::string test_identifier() {
  return "veyra.test-" + std::to_string(::getpid());
}

// Launches heard by the running instance, in the order in which they came.
class Heard {
 public:
  void add(std::vector<std::string> args, std::string cwd) {
    std::lock_guard lock(mutex_);
    launches_.push_back({std::move(cwd), std::move(args)});
  }
  std::vector<LaunchMessage> launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LaunchMessage> launches_;
};

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

struct RunningInstance {
  InprocBackend* backend = nullptr;
  std::optional<App> app;
  std::string path = socket_path(test_identifier());

  // `also`: a service registered after the single-instance one.
  explicit RunningInstance(services::SecondInstanceCallback callback,
                           std::unique_ptr<Service> also = nullptr) {
    auto owned = std::make_unique<InprocBackend>();
    backend = owned.get();
    backend->set_deadline(20s);
    Builder builder(std::move(owned));
    builder.worker_threads(2);
    builder.plugin(std::make_unique<SingleInstanceService>(std::move(callback),
                                                           std::vector<std::string>{"/first"}, "/"));
    if (also) builder.plugin(std::move(also));
    AppContext context;
    context.config.identifier = test_identifier();
    auto built = builder.build(std::move(context));
    if (!built) throw std::runtime_error(built.error().message);
    app.emplace(std::move(*built));
  }
  ~RunningInstance() {
    app.reset();
    ::unlink((path + ".lock").c_str());
  }
  RunningInstance(const RunningInstance&) = delete;
  RunningInstance& operator=(const RunningInstance&) = delete;

  // Runs the loop here while `scenario` drives from another thread, then exits in order.
  int run(const std::function<void()>& scenario) {
    std::jthread driver([this, scenario] {
      scenario();
      app->handle().exit(0);
    });
    const auto code = app->run_return();
    EXPECT_TRUE(code) << code.error().message;
    return code.value_or(-1);
  }

  Role launch(std::vector<std::string> args) {
    return hand_over(app->handle().runtime().executor(), path, encode_message("/later", args));
  }

  bool heard(const Heard& heard, std::size_t count) {
    return backend->wait_until([&] { return heard.launches().size() >= count; }, 10s);
  }
};

TEST(SingleInstanceService, ListensPrivatelyHearsLaunchesInOrderAndRemovesTheSocketAtExit) {
  Heard heard;
  RunningInstance instance([&](AppHandle&, std::vector<std::string> args, std::string cwd) {
    heard.add(args, std::move(cwd));
    if (args.at(1) == "boom") throw std::runtime_error("a callback failed");
  });

  struct stat file {};
  ASSERT_EQ(::stat(instance.path.c_str(), &file), 0);
  EXPECT_TRUE(S_ISSOCK(file.st_mode));
  EXPECT_EQ(file.st_mode & 0777, 0600u);

  testing::internal::CaptureStderr();
  const int code = instance.run([&] {
    for (const char* arg : {"boom", "kvr-web://a", "second"})
      ASSERT_EQ(instance.launch({"/later", arg}), Role::kHandOver);
    ASSERT_TRUE(instance.heard(heard, 3));
  });
  EXPECT_NE(testing::internal::GetCapturedStderr().find("a callback failed"), std::string::npos);

  EXPECT_EQ(code, 0);
  EXPECT_EQ(heard.launches(), (std::vector<LaunchMessage>{{"/later", {"/later", "boom"}},
                                                          {"/later", {"/later", "kvr-web://a"}},
                                                          {"/later", {"/later", "second"}}}));
  EXPECT_NE(::access(instance.path.c_str(), F_OK), 0) << "the socket file outlived the orderly exit";
}

// The file at the path may have been replaced while this instance ran (by hand, or by an instance that
// found it gone): that file is another's, and the exit leaves it.
TEST(SingleInstanceService, LeavesASocketFilePutInPlaceOfItsOwn) {
  RunningInstance instance([](AppHandle&, std::vector<std::string>, std::string) {});
  struct stat planted {};
  const int other = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  instance.run([&] {
    ASSERT_EQ(::unlink(instance.path.c_str()), 0);
    const sockaddr_un address = address_of(instance.path);
    ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::stat(instance.path.c_str(), &planted), 0);
  });
  struct stat after {};
  EXPECT_EQ(::stat(instance.path.c_str(), &after), 0)
      << "the exit removed a socket file that was not its own";
  EXPECT_EQ(after.st_ino, planted.st_ino);
  ::close(other);
  ::unlink(instance.path.c_str());
}

// A long launch takes the listener many reads after its peer has closed; a short one sent after it
// still waits for it.
TEST(SingleInstanceService, HearsALaunchThatEndedBeforeALaterOneFirstHoweverLongItIs) {
  Heard heard;
  RunningInstance instance(
      [&](AppHandle&, std::vector<std::string> args, std::string cwd) { heard.add(args, std::move(cwd)); });
  const std::string long_argument(3 * 1024 * 1024, 'x');
  instance.run([&] {
    for (int round = 0; round < 5; ++round) {
      ASSERT_EQ(instance.launch({"/later", long_argument}), Role::kHandOver);
      ASSERT_EQ(instance.launch({"/later", "short"}), Role::kHandOver);
    }
    ASSERT_TRUE(instance.heard(heard, 10));
  });
  const auto launches = heard.launches();
  ASSERT_EQ(launches.size(), 10u);
  for (std::size_t i = 0; i < launches.size(); ++i)
    EXPECT_EQ(launches[i].args.at(1).size(), i % 2 == 0 ? long_argument.size() : 5u) << "launch " << i;
}

// Records the later launches that it is told of, in the same list as the callback.
class LaunchWitness final : public Service {
 public:
  explicit LaunchWitness(Heard& heard) : heard_(heard) {}
  std::string_view name() const override { return "witness"; }
  void on_later_launch(AppHandle&, const std::vector<std::string>& args) override {
    heard_.add(args, "service");
  }

 private:
  Heard& heard_;
};

TEST(SingleInstanceService, TellsTheOtherServicesOfALaterLaunchBeforeTheCallback) {
  Heard heard;
  RunningInstance instance(
      [&](AppHandle&, std::vector<std::string> args, std::string) { heard.add(args, "callback"); },
      std::make_unique<LaunchWitness>(heard));
  instance.run([&] {
    ASSERT_EQ(instance.launch({"/later", "kvr-web://a"}), Role::kHandOver);
    ASSERT_TRUE(instance.heard(heard, 2));
  });
  const std::vector<std::string> args{"/later", "kvr-web://a"};
  EXPECT_EQ(heard.launches(), (std::vector<LaunchMessage>{{"service", args}, {"callback", args}}));
}

// Runs `body` in a child process as the user nobody and answers its exit code. The child dies with
// this process and gives up after a while, so that a failing test leaves nothing behind.
int as_nobody(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(100);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::alarm(10);
    _exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(SingleInstanceService, HearsNoOtherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Heard heard;
  RunningInstance instance(
      [&](AppHandle&, std::vector<std::string> args, std::string cwd) { heard.add(args, cwd); });
  // Even with the file opened up, the peer's credentials keep the stranger out.
  ASSERT_EQ(::chmod(instance.path.c_str(), 0666), 0);

  instance.run([&] {
    const sockaddr_un address = address_of(instance.path);
    const std::string message = encode_message("/", {"/stranger", "kvr-web://stranger"});
    const int connected = as_nobody([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
      // The listener may hang up before the message is written, which is what it is meant to do.
      (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
      return 0;
    });
    ASSERT_EQ(connected, 0);
    ASSERT_EQ(instance.launch({"/later", "kvr-web://own"}), Role::kHandOver);
    ASSERT_TRUE(instance.heard(heard, 1));
  });
  EXPECT_EQ(heard.launches(), (std::vector<LaunchMessage>{{"/later", {"/later", "kvr-web://own"}}}));
}

// A peer that connects, sends the start of a launch's message and ends it when told.
class SlowLaunch {
 public:
  SlowLaunch(const std::string& path, const std::vector<std::string>& args)
      : message_(encode_message("/slow", args)), fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_un address = address_of(path);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "cannot connect to the running instance: " << std::strerror(errno);
    send(message_.substr(0, message_.size() / 2));
  }
  ~SlowLaunch() { ::close(fd_); }

  void finish() {
    send(message_.substr(message_.size() / 2));
    ::shutdown(fd_, SHUT_WR);
  }

 private:
  // A peer that the running instance has dropped sends in vain; the launches it hears tell.
  void send(std::string_view part) { (void)::send(fd_, part.data(), part.size(), MSG_NOSIGNAL); }

  std::string message_;
  int fd_;
};

TEST(SingleInstanceService, ServesConnectionsSideBySideAndDeliversEachAsItsMessageEnds) {
  Heard heard;
  RunningInstance instance(
      [&](AppHandle&, std::vector<std::string> args, std::string cwd) { heard.add(args, std::move(cwd)); });
  instance.run([&] {
    SlowLaunch first(instance.path, {"/slow", "first"});
    SlowLaunch second(instance.path, {"/slow", "second"});
    // Heard while the two before it still send, well within their bound.
    ASSERT_EQ(instance.launch({"/later", "quick"}), Role::kHandOver);
    ASSERT_TRUE(instance.heard(heard, 1));
    second.finish();
    ASSERT_TRUE(instance.heard(heard, 2));
    first.finish();
    ASSERT_TRUE(instance.heard(heard, 3));
  });
  EXPECT_EQ(heard.launches(), (std::vector<LaunchMessage>{{"/later", {"/later", "quick"}},
                                                          {"/slow", {"/slow", "second"}},
                                                          {"/slow", {"/slow", "first"}}}));
}

struct RemovedAtEnd {
  std::string path;
  explicit RemovedAtEnd(std::string file) : path(std::move(file)) { ::unlink(path.c_str()); }
  ~RemovedAtEnd() { ::unlink(path.c_str()); }
};

TEST(SingleInstanceHandOver, TellsAnotherUsersListenerNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Made before the stranger's thread, so the file goes after that thread has been joined.
  const RemovedAtEnd socket_file{socket_path(test_identifier() + "-foreign")};
  const std::string& path = socket_file.path;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);

  std::jthread stranger([&] {
    // The stranger listens, takes one connection and reports how many bytes it got.
    const sockaddr_un address = address_of(path);
    const int got = as_nobody([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
          ::chmod(path.c_str(), 0666) || ::listen(fd, 1) != 0)
        return 101;
      (void)::write(ready[1], "r", 1);
      const int peer = ::accept(fd, nullptr, nullptr);
      char buffer[256];
      const ssize_t count = ::read(peer, buffer, sizeof buffer);
      return count < 0 ? 102 : static_cast<int>(count);
    });
    EXPECT_EQ(got, 0) << "the stranger read bytes of the launch";
  });
  pollfd listening{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&listening, 1, 10'000), 1) << "the stranger did not get to listen";

  Runtime runtime(1);
  EXPECT_EQ(hand_over(runtime.executor(), path, encode_message("/", {"/later", "kvr-web://secret"})),
            Role::kRunAlone);
  stranger.join();
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace veyra::single_instance
