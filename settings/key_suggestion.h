#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace backup {

// The number of single-byte insertions, deletions and replacements that make
// `from` into `to` (Levenshtein), ASCII letters compared without their case.
std::size_t KeyDistance(std::string_view from, std::string_view to);

// The keys of `known` that an unknown `key` was most likely meant to be:
// those at the least KeyDistance, in the order of `known`, when that
// distance is small for them (at most a third of the known key's length,
// and at least 1). Empty when none is close.
std::vector<std::string_view> ClosestKeys(std::string_view key,
                                          std::span<const std::string_view> known);

}  // namespace backup
