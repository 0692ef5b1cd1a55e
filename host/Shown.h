// Text quoted in a one-line message: what a user typed or named may hold any
// byte, and a message that quotes it must stay one line.
#pragma once

#include <string>
#include <string_view>

namespace host {

// S with its control bytes written as escapes (\n, \t, \r, \x01).
std::string Shown(std::string_view S);

} // namespace host
