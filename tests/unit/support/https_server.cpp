/*
 * Runs a loopback HTTPS server on its own thread for tests. TestCertificates::get makes a
 * throwaway CA and a server certificate once per process with the openssl command line. The
 * HttpsServer constructor loads them into one SSL_CTX, binds a kernel-chosen loopback port and
 * starts a thread running serve. serve accepts connections one at a time and hands each to
 * serve_connection, which reads one request, records it in requests_ under mutex_ while asking the
 * handler for a reply, wakes waiters through changed_, then answers or holds the connection
 * silent. The destructor sets stopping_, which the 50 ms polls in serve and in the hold loop
 * notice.
 */
#include "tests/unit/support/https_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace veyra::testing {
namespace {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veyra-https-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX inside the buffer itself, so path_ is taken from
    // pattern only after the call succeeds.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, even if the tree is already
    // gone.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void run(const std::string& command) {
  // Both output streams are discarded; any nonzero status, including a shell that cannot find
  // openssl, becomes an exception naming the command.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

void write_text(const std::filesystem::path& file, std::string_view text) {
  // The file is created private or truncated, and a short write counts as a failure just like a
  // failed open.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("cannot write " + file.string());
  ::close(fd);
}

std::string lower(std::string text) {
  // Going through unsigned char keeps tolower defined for bytes above 127; header names are stored
  // through this so lookups ignore case.
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Reads one request: the head up to the empty line, then Content-Length bytes of body.
bool read_request(SSL* ssl, ReceivedRequest& request) {
  std::string data;
  char chunk[4096];
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  // Reads until the blank line is seen and the buffer holds the head, its four terminator bytes
  // and the whole body; e.g. head_end 100 with Content-Length 10 stops once data.size() reaches
  // 114.
  while (head_end == std::string::npos || data.size() < head_end + 4 + body_length) {
    const int got = SSL_read(ssl, chunk, sizeof chunk);
    if (got <= 0) return false;
    data.append(chunk, static_cast<std::size_t>(got));
    // The head is parsed only on the read that first reveals the blank line; later reads only grow
    // the body.
    if (head_end != std::string::npos || (head_end = data.find("\r\n\r\n")) == std::string::npos) continue;
    std::string_view head = std::string_view(data).substr(0, head_end);
    bool first = true;
    while (!head.empty()) {
      const auto end = head.find("\r\n");
      const std::string_view line = head.substr(0, end);
      head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
      if (first) {
        first = false;
        // The request line is split at its first two spaces into method and target; the protocol
        // version after them is dropped.
        const auto space = line.find(' ');
        request.method = std::string(line.substr(0, space));
        const std::string_view rest = line.substr(space + 1);
        request.target = std::string(rest.substr(0, rest.find(' ')));
        continue;
      }
      const auto colon = line.find(':');
      // Lines without a colon are skipped, only leading spaces of a value are trimmed, and a
      // repeated header keeps its last value.
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      request.headers[lower(std::string(line.substr(0, colon)))] = std::string(value);
    }
    // Without a Content-Length the body stays zero bytes long.
    if (const auto it = request.headers.find("content-length"); it != request.headers.end())
      body_length = std::stoul(it->second);
  }
  request.body = data.substr(head_end + 4, body_length);
  return true;
}

bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    // SSL_write takes an int length, so each call sends at most 1 MiB and the loop resends the
    // remainder after a partial write.
    const int sent =
        SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void send_reply(SSL* ssl, const HttpReply& reply) {
  // Every reply announces Connection: close, since each connection carries exactly one request.
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\nConnection: close\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (reply.chunk_size == 0) {
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    if (!write_all(ssl, head) || !write_all(ssl, reply.body)) return;
  } else {
    head += "Transfer-Encoding: chunked\r\n\r\n";
    if (!write_all(ssl, head)) return;
    // A 10-byte body with chunk_size 4 goes out as chunks of 4, 4 and 2 bytes, each preceded by
    // its size in hex and by chunk_delay, then the zero-length last chunk.
    for (std::size_t at = 0; at < reply.body.size(); at += reply.chunk_size) {
      const std::string_view piece = std::string_view(reply.body).substr(at, reply.chunk_size);
      std::this_thread::sleep_for(reply.chunk_delay);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      if (!write_all(ssl, size) || !write_all(ssl, piece) || !write_all(ssl, "\r\n")) return;
    }
    if (!write_all(ssl, "0\r\n\r\n")) return;
  }
  // close_notify is sent only after a complete reply; a failed write returns before reaching it.
  SSL_shutdown(ssl);
}

}  // namespace

const TestCertificates& TestCertificates::get() {
  // Function-local statics build the files once per process, with thread-safe initialization; dir
  // is constructed first, so it is destroyed last and the files stay for the whole run.
  static ScratchDirectory dir;
  static const TestCertificates certificates = [] {
    const auto& d = dir.path();
    write_text(d / "openssl.cnf",
               "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = Veyra test CA\n"
               "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
               "subjectKeyIdentifier = hash\n"
               "[server]\nsubjectAltName = DNS:crash.kestrova.test,DNS:localhost,IP:127.0.0.1\n"
               "basicConstraints = CA:FALSE\n"
               "keyUsage = critical,digitalSignature\nextendedKeyUsage = serverAuth\n"
               "authorityKeyIdentifier = keyid\n");
    // Each command runs inside the scratch directory, so the relative file names land there.
    const std::string in = "cd '" + d.string() + "' && openssl ";
    const std::string ec_key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The order matters: the self-signed CA comes first, then the server key and request, then the
    // CA signs that request with the server extensions.
    run(in + "req -x509 -new -config openssl.cnf -extensions ca" + ec_key +
        " -keyout ca.key -out ca.pem -days 2");
    run(in + "req -new -config openssl.cnf" + ec_key +
        " -keyout server.key -out server.csr -subj /CN=127.0.0.1");
    run(in +
        "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
        " -extfile openssl.cnf -extensions server");
    return TestCertificates{d / "ca.pem", d / "server.pem", d / "server.key"};
  }();
  return certificates;
}

HttpsServer::HttpsServer(Handler reply) : reply_(std::move(reply)) {
  // A client that gives up mid-answer must not take the test program down.
  std::signal(SIGPIPE, SIG_IGN);
  const auto& certificates = TestCertificates::get();
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr ||
      SSL_CTX_use_certificate_chain_file(context_, certificates.certificate_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, certificates.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("cannot load the server's certificate");

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves port 0, so bind takes a free port and getsockname reads back the one
  // chosen.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port_ = ntohs(address.sin_port);
  // The thread starts last, once the context and listener it uses are ready.
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  stopping_ = true;
  // The listener and context are freed only after join, because the serving thread uses both until
  // it returns.
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(context_);
}

std::string HttpsServer::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::vector<ReceivedRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool HttpsServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is rechecked after every wakeup; false means the timeout passed with fewer than
  // count requests recorded.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void HttpsServer::serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    // The 50 ms timeout bounds how long the loop takes to notice stopping_.
    if (::poll(&ready, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are served inline, so a second client waits in the backlog of 16 until the first
    // is done.
    serve_connection(fd);
    ::close(fd);
  }
}

void HttpsServer::serve_connection(int fd) {
  // Five-second socket timeouts make a stalled client's SSL_accept, SSL_read or SSL_write fail
  // instead of blocking the only serving thread.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, fd);
  ReceivedRequest request;
  if (SSL_accept(ssl) == 1 && read_request(ssl, request)) {
    HttpReply reply;
    {
      std::lock_guard lock(mutex_);
      // The handler runs under mutex_ and gets the count before this request is appended, so the
      // first request gets index 0; it must not call requests() or wait_for_requests, which lock
      // the same non-recursive mutex.
      reply = reply_(request, requests_.size());
      requests_.push_back(std::move(request));
    }
    changed_.notify_all();
    if (reply.hold) {
      // Hold the connection without answering until the client leaves or the test ends.
      char byte;
      while (!stopping_) {
        pollfd ready{fd, POLLIN, 0};
        // MSG_PEEK consumes nothing; a close or error from the client ends the hold, while
        // readable data just keeps it waiting.
        if (::poll(&ready, 1, 50) > 0 && ::recv(fd, &byte, 1, MSG_PEEK) <= 0) break;
      }
    } else {
      send_reply(ssl, reply);
    }
  }
  SSL_free(ssl);
  // Clears this thread's OpenSSL error queue so failures on one connection do not carry over to
  // the next.
  ERR_clear_error();
}

std::string closed_address() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace veyra::testing
