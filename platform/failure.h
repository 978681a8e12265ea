#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace backup {

// The one kind of failure in the program: raised by a failing operation and
// carrying a description text. Callers look at nothing but the text.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& description) : std::runtime_error(description) {}
};

// Runs one step of a sequence whose steps each go on when an earlier one
// failed: the step's failure is dropped here.
template <typename Step>
void AttemptIgnoringFailure(Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception&) {
  }
}

}  // namespace backup
