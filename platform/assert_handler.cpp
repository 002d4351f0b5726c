#include "platform/assert_handler.h"

#include <cstdio>
#include <wx/debug.h>
#include <wx/string.h>

namespace platform {
namespace {

void print_assert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  std::fprintf(stderr, "wx assert: %s:%d in %s: %s%s%s\n", file.utf8_str().data(), line,
               func.utf8_str().data(), cond.utf8_str().data(), msg.empty() ? "" : ": ",
               msg.utf8_str().data());
  std::fflush(stderr);
}

}  // namespace

void install_printing_assert_handler() { wxSetAssertHandler(print_assert); }

}  // namespace platform
