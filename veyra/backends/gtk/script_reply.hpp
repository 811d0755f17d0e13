#pragma once
// The reply to one script message of a page, kept until its answer is known. Main thread only.

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "veyra/backends/gtk/gobject_ref.hpp"

namespace veyra::gtk {

class ScriptReply {
 public:
  // None: the engine takes no reply, and the answer goes as a script.
  ScriptReply() = default;
  // `context` is where the message's value lives; the reply's text is made there.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectRef<JSCContext>::retain(context)) {}
  ScriptReply(ScriptReply&& other) noexcept
      : reply_(std::exchange(other.reply_, nullptr)), context_(std::move(other.context_)) {}
  ScriptReply& operator=(ScriptReply&& other) noexcept {
    if (this != &other) {
      release();
      reply_ = std::exchange(other.reply_, nullptr);
      context_ = std::move(other.context_);
    }
    return *this;
  }
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;
  // Unanswered, the page's message is answered undefined, which the relay ignores.
  ~ScriptReply() { release(); }

  explicit operator bool() const { return reply_ != nullptr; }

  void send(const std::string& text) {
    if (reply_ == nullptr) return;
    GObjectRef<JSCValue> value =
        GObjectRef<JSCValue>::adopt(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    release();
  }

 private:
  void release() {
    if (reply_ != nullptr) webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    context_.reset();
  }

  WebKitScriptMessageReply* reply_ = nullptr;
  GObjectRef<JSCContext> context_;
};

}  // namespace veyra::gtk
