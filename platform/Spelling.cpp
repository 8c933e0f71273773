#include "platform/Spelling.h"

#include <algorithm>
#include <limits>

namespace dvl {

namespace {

// Lower-case ASCII without '-' and '_'.
std::string Folded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// The edits between a and b: changes, insertions, deletions and swaps of neighbours
// (optimal string alignment).
std::size_t EditDistance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

}  // namespace

std::string ClosestName(std::string_view text, const std::vector<std::string>& names) {
  const std::string wanted = Folded(text);
  if (wanted.empty()) return {};
  const std::size_t limit = wanted.size() <= 4 ? 1 : wanted.size() <= 8 ? 2 : 3;

  std::vector<std::string> folded;
  folded.reserve(names.size());
  for (const std::string& n : names) folded.push_back(Folded(n));
  // The only name that starts with text counts as one edit away.
  int prefixOf = -1;
  if (wanted.size() >= 3) {
    for (std::size_t i = 0; i < folded.size(); ++i) {
      if (folded[i].size() <= wanted.size() || folded[i].compare(0, wanted.size(), wanted) != 0) continue;
      if (prefixOf >= 0 && folded[static_cast<std::size_t>(prefixOf)] != folded[i]) {
        prefixOf = -2;  // two names start so: neither is the one
        break;
      }
      if (prefixOf == -1) prefixOf = static_cast<int>(i);
    }
  }

  std::size_t best = std::numeric_limits<std::size_t>::max();
  const std::string* chosen = nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t d = EditDistance(wanted, folded[i]);
    if (static_cast<int>(i) == prefixOf) d = std::min<std::size_t>(d, 1);
    // Never a name that shares nothing with text but its length.
    if (d > limit || d >= wanted.size()) continue;
    if (d < best) {
      best = d;
      chosen = &names[i];
    }
  }
  return chosen != nullptr ? *chosen : std::string();
}

std::string DidYouMean(std::string_view text, const std::vector<std::string>& names) {
  const std::string name = ClosestName(text, names);
  return name.empty() ? name : " (did you mean " + name + "?)";
}

}  // namespace dvl
