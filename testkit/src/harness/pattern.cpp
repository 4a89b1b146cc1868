/*
 * Wraps std::regex behind a type whose copies share one immutable compiled expression. An invalid
 * expression throws std::regex_error on construction.
 */
#include "testkit/pattern.hpp"

#include <regex>

namespace testkit {

struct Pattern::Compiled {
  std::regex re;
};

namespace {

// Copies the groups out, since the match only points into the searched text. Entry 0 is the whole
// match, and a group that took no part becomes an empty string.
void keep_groups(const std::smatch& m, std::vector<std::string>& groups) {
  groups.clear();
  for (const auto& g : m) groups.push_back(g.str());
}

}  // namespace

Pattern::Pattern(const std::string& expression)
    : compiled_(std::make_shared<const Compiled>(Compiled{std::regex(expression)})) {}
Pattern::~Pattern() = default;
Pattern::Pattern(const Pattern&) = default;
Pattern& Pattern::operator=(const Pattern&) = default;

bool Pattern::matches(const std::string& text) const {
  return std::regex_match(text, compiled_->re);
}

bool Pattern::matches(const std::string& text, std::vector<std::string>& groups) const {
  std::smatch m;
  if (!std::regex_match(text, m, compiled_->re)) return false;
  keep_groups(m, groups);
  return true;
}

// Finds the expression anywhere in the text, while matches() needs all of it to fit. Without a
// hit, the groups keep their old content.
bool Pattern::search(const std::string& text, std::vector<std::string>& groups) const {
  std::smatch m;
  if (!std::regex_search(text, m, compiled_->re)) return false;
  keep_groups(m, groups);
  return true;
}

std::string Pattern::replace_all(const std::string& text, const std::string& with) const {
  return std::regex_replace(text, compiled_->re, with);
}

}  // namespace testkit
