#include "settings/key_suggestion.h"

#include <algorithm>
#include <limits>

#include "platform/text/ascii.h"

namespace backup {

std::size_t KeyDistance(std::string_view from, std::string_view to) {
  // One row of the distance table at a time: row[j] is the distance from
  // the part of `from` read so far to the first j bytes of `to`.
  std::vector<std::size_t> row(to.size() + 1);
  for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = AsciiLower(from[i - 1]) == AsciiLower(to[j - 1]);
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[to.size()];
}

std::vector<std::string_view> ClosestKeys(std::string_view key,
                                          std::span<const std::string_view> known) {
  std::vector<std::string_view> closest;
  std::size_t best = std::numeric_limits<std::size_t>::max();
  for (const std::string_view candidate : known) {
    const std::size_t distance = KeyDistance(key, candidate);
    if (distance > std::max<std::size_t>(1, candidate.size() / 3) || distance > best) continue;
    if (distance < best) closest.clear();
    best = distance;
    closest.push_back(candidate);
  }
  return closest;
}

}  // namespace backup
