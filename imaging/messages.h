// Where FreeImage's and libtiff's messages go. Both libraries talk through process-wide
// handlers; the imaging layer installs its own so that nothing is written on the standard error
// stream, and hands every message on to one warning sink (discarded while none is set).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace imaging {

using WarningSink = std::function<void(std::string_view text)>;

// Replaces the sink; an empty function discards the messages. Safe to call from any thread.
// The sink runs on the thread that decodes, under a lock: it must not call SetWarningSink, and
// what it throws is dropped.
void SetWarningSink(WarningSink sink);

namespace detail {

// Installs the FreeImage and libtiff handlers (again, in case another library replaced
// libtiff's). Called before every decode and encode.
void InstallMessageHandlers();

// Collects the messages reported on this thread while it lives, so that a failure can say what
// the decoder complained about.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // The last message reported since construction, or empty.
  const std::string& last() const { return last_; }
  // The first message since construction that says the data ended early or is damaged, or
  // empty.
  const std::string& data_ended() const { return data_ended_; }
  // True when a message since construction said that memory ran out, or could not be kept for
  // lack of memory: what failed then may have failed for that alone.
  bool memory_ran_out() const { return memory_ran_out_; }

 private:
  friend void Report(std::string_view text, bool error);
  friend void ReportMemoryRanOut();
  MessageCapture* outer_;
  std::string last_;
  std::string last_error_;
  std::string data_ended_;
  bool memory_ran_out_ = false;
};

// True when a decoder's message says that an allocation failed.
bool DecoderSaysMemoryRanOut(std::string_view message);

// The reason given when a decoder found the data damaged and said nothing more precise.
inline constexpr const char* kUndecodable = "its pixel data cannot be decoded";

// Hands one message to the sink and to this thread's innermost capture; `error` when the
// decoder gives up on a part of the picture with it (others are warnings).
void Report(std::string_view text, bool error = false);

// Tells this thread's innermost capture that a message was lost for lack of memory.
void ReportMemoryRanOut();

}  // namespace detail
}  // namespace imaging
