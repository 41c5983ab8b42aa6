// Any bytes as what a client of the instance socket sent, with the
// connection still open or closed: reading never crashes, a message comes
// only from one short line of printable text, and a message read back from
// the line Send writes for it is the same message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/platform/single_instance.h"

namespace {

void Check(std::string_view received, bool closed) {
  using brumkey::OutsideRead;
  brumkey::OutsideMessage msg;
  const OutsideRead r = brumkey::ReadOutsideMessage(received, closed, msg);
  const size_t end = received.find('\n');
  if (r == OutsideRead::More) {
    // Waiting is only for an unfinished line that may still fit.
    if (closed || end != std::string_view::npos || received.size() > brumkey::kMaxOutsideLine) std::abort();
    return;
  }
  if (r != OutsideRead::Message) return;
  const std::string_view line = received.substr(0, end);
  if (line.empty() || line.size() > brumkey::kMaxOutsideLine) std::abort();
  for (char c : line)
    if (c < 0x20 || c > 0x7E) std::abort();
  const std::string again = brumkey::OutsideMessageLine(msg);
  brumkey::OutsideMessage back;
  if (brumkey::ReadOutsideMessage(again, false, back) != OutsideRead::Message) std::abort();
  if (back.message != msg.message || back.wParam != msg.wParam || back.lParam != msg.lParam || back.text != msg.text)
    std::abort();
  // Any tail after the line changes nothing.
  brumkey::OutsideMessage tail;
  if (end != std::string_view::npos &&
      (brumkey::ReadOutsideMessage(std::string(line) + "\nx", false, tail) != OutsideRead::Message ||
       tail.message != msg.message || tail.wParam != msg.wParam || tail.lParam != msg.lParam))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes, false);
  Check(bytes, true);
  // Every prefix, as the bytes come in one by one on a connection.
  for (size_t n = 0; n < size && n <= brumkey::kMaxOutsideLine + 2; ++n) Check(bytes.substr(0, n), false);
  return 0;
}
