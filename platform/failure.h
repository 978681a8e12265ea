#pragma once

#include <stdexcept>
#include <string>

namespace backup {

// The one kind of failure in the program: raised by a failing operation and
// carrying a description text. Callers look at nothing but the text.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace backup
