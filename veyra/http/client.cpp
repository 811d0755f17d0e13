/*
 * Runs HTTP requests through libsoup on one detached thread that owns its own GLib main context.
 * start builds a Transfer and posts its begin to that thread; begin arms a whole-request deadline
 * and a session, then send, answered, redirect and read chain asynchronous callbacks until finish
 * hands the outcome to the Receiver. A Transfer holds a shared pointer to itself from begin until
 * finish, so the caller may drop its Call at any time. collect turns a Receiver into a size-capped
 * Response, and fetch blocks on a promise fed by collect while polling a cancel flag.
 */
#include "veyra/http/client.hpp"

#include <libsoup/soup.h>
#include <pthread.h>

#include <future>
#include <thread>

namespace veyra::http {
namespace {

using namespace std::chrono_literals;

// Larger pieces: fewer progress messages for a page to handle, as many bytes.
constexpr gsize kPieceSize = 256 * 1024;

// A GObject reference, released with the holder.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) : object_(object) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // Takes over the one reference it is given without adding one, and releases the previous object
  // first.
  void reset(T* object = nullptr) {
    if (object_ != nullptr) g_object_unref(object_);
    object_ = object;
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

// The client's thread, running its own main context for as long as the process lives: requests may
// still be under way when the process ends, and it ends without running destructors.
class Loop {
 public:
  static Loop& get() {
    // Allocated and never deleted, so the context and its thread survive static destruction at
    // exit.
    static Loop* const loop = new Loop;  // NOLINT(cppcoreguidelines-owning-memory): lives with the process
    return *loop;
  }

  GMainContext* context() const { return context_; }

  // Runs `work` on the client's thread.
  void post(std::function<void()> work) {
    // The heap copy is freed by the destroy callback once the work has run; GLib may run it at
    // once when the caller already owns the context, otherwise it is queued for the client's
    // thread.
    auto* posted = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        posted, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

 private:
  Loop() : context_(g_main_context_new()) {
    std::thread([context = context_] {
      pthread_setname_np(pthread_self(), "veyra-http");
      // Made the thread's default so libsoup's asynchronous calls started here deliver their
      // callbacks on this context; the loop is never quit.
      g_main_context_push_thread_default(context);
      GMainLoop* loop = g_main_loop_new(context, FALSE);
      g_main_loop_run(loop);
    }).detach();
  }

  GMainContext* context_;
};

bool is_redirect(guint status) {
  // Only these statuses are followed; 300 or 304 end the request as its final answer.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string milliseconds_text(std::chrono::milliseconds duration) {
  return std::to_string(duration.count()) + " ms";
}

// One request, from its first address to the end of the final answer's body. Lives on the client's
// thread but for `cancel`; keeps itself alive until `done` has been called.
class Transfer final : public Call, public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(Request request, Receiver receiver)
      : request_(std::move(request)),
        receiver_(std::move(receiver)),
        current_(request_.url),
        cancellable_(g_cancellable_new()) {}

  // Callable from any thread; whatever operation is under way then fails with G_IO_ERROR_CANCELLED
  // and reaches finish through failed.
  void cancel() override { g_cancellable_cancel(cancellable_.get()); }

  void begin() {
    // Keeps the transfer alive after start's caller releases it, until finish moves it out.
    self_ = shared_from_this();
    // The source counts milliseconds, so a 60 s timeout becomes 60000; firing sets timed_out_
    // first so failed can tell a deadline from a cancel.
    deadline_ = g_timeout_source_new(static_cast<guint>(request_.timeout.count()));
    g_source_set_callback(
        deadline_,
        [](gpointer data) -> gboolean {
          auto* transfer = static_cast<Transfer*>(data);
          transfer->timed_out_ = true;
          g_cancellable_cancel(transfer->cancellable_.get());
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(deadline_, Loop::get().context());
    // A session that cannot be built ends the request before anything is sent.
    if (auto made = make_session(); !made) return finish(std::unexpected(made.error()));
    send();
  }

 private:
  bool allowed(const Url& url) const {
    return url.scheme() == "https" || (request_.allow_http && url.scheme() == "http");
  }

  Result<void> make_session() {
    Ref<GSocketConnectable> remote;
    if (!request_.connect_to.empty()) {
      GError* error = nullptr;
      // A connect_to without a port gets 443.
      remote.reset(g_network_address_parse(request_.connect_to.c_str(), 443, &error));
      if (!remote) {
        const OwnedError owned(error);
        return fail("invalid address to connect to " + request_.connect_to + ": " + owned->message);
      }
    }
    // libsoup's timeout is whole seconds, rounded up so it never shortens: 1500 ms becomes 2 s.
    const auto connect_seconds = std::chrono::ceil<std::chrono::seconds>(request_.connect_timeout).count();
    session_.reset(static_cast<SoupSession*>(g_object_new(SOUP_TYPE_SESSION, "timeout",
                                                          static_cast<guint>(connect_seconds),
                                                          "remote-connectable", remote.get(), nullptr)));
    if (!request_.ca_file.empty()) {
      GError* error = nullptr;
      const Ref<GTlsDatabase> database(g_tls_file_database_new(request_.ca_file.c_str(), &error));
      if (!database) {
        const OwnedError owned(error);
        return fail("cannot read the trusted certificates " + request_.ca_file.string() + ": " +
                    owned->message);
      }
      soup_session_set_tls_database(session_.get(), database.get());
    }
    if (request_.proxy) {
      const Ref<GProxyResolver> proxy(g_simple_proxy_resolver_new(request_.proxy->c_str(), nullptr));
      soup_session_set_proxy_resolver(session_.get(), proxy.get());
    }
    return {};
  }

  // Runs for the first address and again after each redirect, with a fresh message on the same
  // session.
  void send() {
    if (!allowed(current_))
      return finish(fail("the address " + current_.str() + " does not use a secure protocol like `https`"));
    message_.reset(soup_message_new(request_.method.c_str(), current_.str().c_str()));
    if (!message_) return finish(fail("cannot request the address " + current_.str()));
    // Redirects are followed here instead, so each hop passes allowed, counts toward kMaxRedirects
    // and gets origin headers only on the origin.
    soup_message_add_flags(message_.get(), SOUP_MESSAGE_NO_REDIRECT);
    // Connected elsewhere, the peer must still prove the address's own name, not the one dialled.
    if (!request_.connect_to.empty())
      g_signal_connect(
          message_.get(), "network-event",
          G_CALLBACK(+[](SoupMessage*, GSocketClientEvent event, GIOStream* connection, gpointer data) {
            // Acts only at the TLS handshake; the identity uses the current address's port, or 443
            // when it has none.
            if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CLIENT_CONNECTION(connection)) return;
            const Url& url = static_cast<Transfer*>(data)->current_;
            const Ref<GSocketConnectable> identity(g_network_address_new(
                url.host().c_str(), static_cast<guint16>(url.port_or_default().value_or(443))));
            g_tls_client_connection_set_server_identity(G_TLS_CLIENT_CONNECTION(connection), identity.get());
          }),
          this);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message_.get());
    for (const auto& [name, value] : request_.headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The page's own headers are meant for the feed's host, not for whatever host it sends us on to.
    if (current_.same_origin(request_.url))
      for (const auto& [name, value] : request_.origin_headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // An empty body sends none, which is how a redirect that turned the request into a GET drops
    // it.
    if (!request_.body.empty()) {
      GBytes* body = g_bytes_new(request_.body.data(), request_.body.size());
      soup_message_set_request_body_from_bytes(message_.get(), request_.content_type.c_str(), body);
      // The message holds its own reference to the bytes, so this one is released at once.
      g_bytes_unref(body);
    }
    soup_session_send_async(
        session_.get(), message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
        [](GObject* session, GAsyncResult* result, gpointer data) {
          auto* transfer = static_cast<Transfer*>(data);
          GError* error = nullptr;
          GInputStream* stream = soup_session_send_finish(SOUP_SESSION(session), result, &error);
          // A failed send, including cancellation and timeouts, goes through failed, which chooses
          // the message.
          if (stream == nullptr) return transfer->failed(OwnedError(error));
          transfer->stream_.reset(stream);
          transfer->answered();
        },
        this);
  }

  void answered() {
    const guint status = soup_message_get_status(message_.get());
    SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
    // A redirect status without a Location header is treated as the final answer.
    if (const char* location = soup_message_headers_get_one(headers, "Location");
        is_redirect(status) && location != nullptr)
      return redirect(status, location);
    status_ = static_cast<int>(status);
    std::optional<std::uint64_t> length;
    // The length is given only for a Content-Length body; a chunked answer passes none to head.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
      length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (receiver_.head)
      if (auto taken = receiver_.head(status_, length); !taken) return finish(std::unexpected(taken.error()));
    read();
  }

  void redirect(guint status, const char* location) {
    // Counted before comparing, so with kMaxRedirects at 10 the eleventh redirect fails.
    if (++redirects_ > kMaxRedirects)
      return finish(
          fail("more than " + std::to_string(kMaxRedirects) + " redirects from " + request_.url.str()));
    auto next = current_.join(location);
    if (!next)
      return finish(fail("the redirect from " + current_.str() + " is not a valid address: " + location));
    if (!allowed(*next))
      return finish(fail("the redirect to " + next->str() + " does not use a secure protocol like `https`"));
    // As browsers do: 303 asks for a GET, and so do 301 and 302 after a POST.
    if (status == 303 || ((status == 301 || status == 302) && request_.method == "POST")) {
      if (request_.method != "HEAD") request_.method = "GET";
      request_.body.clear();
    }
    // The redirect's own body is dropped unread.
    stream_.reset();
    current_ = std::move(*next);
    send();
  }

  void read() {
    g_input_stream_read_bytes_async(
        stream_.get(), kPieceSize, G_PRIORITY_DEFAULT, cancellable_.get(),
        [](GObject* stream, GAsyncResult* result, gpointer data) {
          auto* transfer = static_cast<Transfer*>(data);
          GError* error = nullptr;
          GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &error);
          if (bytes == nullptr) return transfer->failed(OwnedError(error));
          gsize size = 0;
          const auto* data_bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
          Result<void> taken;
          // A default Result is success, so an empty piece or a missing body callback passes.
          if (size > 0 && transfer->receiver_.body) taken = transfer->receiver_.body({data_bytes, size});
          g_bytes_unref(bytes);
          if (!taken) return transfer->finish(std::unexpected(taken.error()));
          // A zero-length read is the end of the body, and the recorded status becomes the result.
          if (size == 0) return transfer->finish(transfer->status_);
          transfer->read();
        },
        this);
  }

  void failed(OwnedError error) {
    // Checked first because the deadline itself cancels, which would otherwise read as a plain
    // cancel.
    if (timed_out_) return finish(fail("timed out after " + milliseconds_text(request_.timeout)));
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return finish(fail("cancelled"));
    // This timeout comes from the session's timeout property, set from connect_timeout.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      return finish(fail("no answer within " + milliseconds_text(request_.connect_timeout)));
    finish(fail(error->message));
  }

  // Called with no operation under way, so nothing calls back into this transfer afterwards.
  void finish(Result<int> result) {
    // Removed so the deadline cannot fire into a finished transfer.
    if (deadline_ != nullptr) {
      g_source_destroy(deadline_);
      g_source_unref(deadline_);
      deadline_ = nullptr;
    }
    stream_.reset();
    message_.reset();
    session_.reset();
    const Receiver receiver = std::move(receiver_);
    // Both moved into locals so the transfer lives until done returns and holds neither
    // afterwards; the receiver's captures are freed when this function returns.
    const std::shared_ptr<Transfer> keep = std::move(self_);
    if (receiver.done) receiver.done(std::move(result));
  }

  Request request_;
  Receiver receiver_;
  Url current_;
  int redirects_ = 0;
  int status_ = 0;
  bool timed_out_ = false;
  Ref<GCancellable> cancellable_;
  Ref<SoupSession> session_;
  Ref<SoupMessage> message_;
  Ref<GInputStream> stream_;
  GSource* deadline_ = nullptr;
  std::shared_ptr<Transfer> self_;
};

}  // namespace

std::shared_ptr<Call> start(Request request, Receiver receiver) {
  auto transfer = std::make_shared<Transfer>(std::move(request), std::move(receiver));
  // Returns before begin runs; a cancel that comes earlier still counts, since the cancellable
  // exists from construction and the first operation sees it.
  Loop::get().post([transfer] { transfer->begin(); });
  return transfer;
}

Receiver collect(std::size_t body_limit, std::function<void(Result<Response>)> done) {
  // Shared by the three callbacks, which are copied into std::function.
  auto response = std::make_shared<Response>();
  const auto too_large = [body_limit] {
    return fail("the answer is larger than " + std::to_string(body_limit) + " bytes");
  };
  return {.head = [=](int, std::optional<std::uint64_t> length) -> Result<void> {
            // Refuses early from the declared length, before any body arrives.
            if (length && *length > body_limit) return too_large();
            return {};
          },
          .body = [=](std::span<const std::uint8_t> piece) -> Result<void> {
            // Subtracting cannot wrap, since the kept body never exceeds the limit: with 65536,
            // 60000 kept and a piece of 8000, 8000 > 5536 fails.
            if (piece.size() > body_limit - response->body.size()) return too_large();
            response->body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return {};
          },
          .done =
              [response, done = std::move(done)](Result<int> status) {
                if (!status) return done(std::unexpected(status.error()));
                response->status = *status;
                done(std::move(*response));
              }};
}

Result<Response> fetch(Request request, std::size_t body_limit, const std::atomic<bool>* cancel) {
  // Shared because the callback that fulfils it must be copyable into std::function.
  auto promise = std::make_shared<std::promise<Result<Response>>>();
  auto answer = promise->get_future();
  const auto call = start(std::move(request), collect(body_limit, [promise](Result<Response> response) {
                            promise->set_value(std::move(response));
                          }));
  // The answer always comes: a cancelled request ends with an error.
  while (answer.wait_for(50ms) != std::future_status::ready)
    if (cancel != nullptr && cancel->load()) call->cancel();
  return answer.get();
}

}  // namespace veyra::http
