#pragma once
// A regular expression (ECMAScript grammar, as std::regex) whose compiling and matching code is
// generated once, in pattern.cpp: a file that builds or matches a std::regex itself spends seconds
// compiling the library's regex templates.

#include <memory>
#include <string>
#include <vector>

namespace testkit {

class Pattern {
 public:
  // Throws std::regex_error for an invalid expression.
  explicit Pattern(const std::string& expression);
  ~Pattern();
  Pattern(const Pattern&);
  Pattern& operator=(const Pattern&);

  // Whether the whole text matches.
  bool matches(const std::string& text) const;
  // The same, with the whole match and then each capture group in `groups` (as std::smatch
  // strings: "" for a group that took no part).
  bool matches(const std::string& text, std::vector<std::string>& groups) const;
  // Whether a part of the text matches; the first such part and its groups in `groups`.
  bool search(const std::string& text, std::vector<std::string>& groups) const;
  // The text with every match replaced by `with`.
  std::string replace_all(const std::string& text, const std::string& with) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace testkit
