// Read only where the tests are built (TAVEMOR_TEST_SEAMS): a release build
// has no such point and reads no environment.
#include "host/SignalPoint.h"

#ifdef TAVEMOR_TEST_SEAMS
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#endif

namespace host {

void SignalPoint([[maybe_unused]] const char* Point) {
#ifdef TAVEMOR_TEST_SEAMS
  const char* Asked = std::getenv("TAVEMOR_SIGNAL_AT");
  const char* Colon = Asked ? std::strchr(Asked, ':') : nullptr;
  if (Colon == nullptr || std::string_view(Asked, size_t(Colon - Asked)) != Point) return;
  std::raise(std::atoi(Colon + 1));
#endif
}

} // namespace host
