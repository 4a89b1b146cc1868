// Compact JSON appended into one buffer, as a homeserver writes it: no spaces, UTF-8 left
// unescaped, commas placed by a stack of "first member" flags. For the sync benchmark's generator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace bench_sync {

// Builds JSON text in one string while the caller walks the structure: opening a container pushes
// a flag, closing it pops that flag. Keys and values pass through separate(), which decides on a
// comma from the top flag. Opens and closes must pair up, since popping an empty stack is
// undefined and the bracket kind is not checked.
class JsonOut {
 public:
  JsonOut& object() {
    separate();
    out_ += '{';
    first_.push_back(true);
    return *this;
  }
  JsonOut& end_object() {
    out_ += '}';
    first_.pop_back();
    return *this;
  }
  JsonOut& array() {
    separate();
    out_ += '[';
    first_.push_back(true);
    return *this;
  }
  JsonOut& end_array() {
    out_ += ']';
    first_.pop_back();
    return *this;
  }
  JsonOut& key(std::string_view k) {
    separate();
    quote(k);
    out_ += ':';
    after_key_ = true;
    return *this;
  }
  JsonOut& str(std::string_view v) {
    separate();
    quote(v);
    return *this;
  }
  JsonOut& num(std::int64_t v) {
    separate();
    out_ += std::to_string(v);
    return *this;
  }
  JsonOut& real(double v) {
    separate();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    out_ += buf;
    return *this;
  }
  JsonOut& boolean(bool v) {
    separate();
    out_ += v ? "true" : "false";
    return *this;
  }
  JsonOut& null() {
    separate();
    out_ += "null";
    return *this;
  }
  // An already encoded value.
  JsonOut& raw(std::string_view json) {
    separate();
    out_ += json;
    return *this;
  }
  JsonOut& field(std::string_view k, std::string_view v) { return key(k).str(v); }
  // Without this overload a string literal would pick bool, as pointer to bool is a built-in
  // conversion and beats the one to string_view.
  JsonOut& field(std::string_view k, const char* v) { return key(k).str(v); }
  JsonOut& field(std::string_view k, const std::string& v) { return key(k).str(v); }
  JsonOut& field(std::string_view k, std::int64_t v) { return key(k).num(v); }
  // A plain int would otherwise be ambiguous between the int64_t and bool overloads.
  JsonOut& field(std::string_view k, int v) { return key(k).num(v); }
  JsonOut& field(std::string_view k, bool v) { return key(k).boolean(v); }

  std::string& text() { return out_; }
  std::string take() { return std::move(out_); }

 private:
  // In {"a":1,"b":2} key a finds the flag true and only clears it, the value 1 uses up after_key_,
  // and key b finds false and adds the comma.
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
  void quote(std::string_view s) {
    out_ += '"';
    // Unsigned, because as negative signed chars UTF-8 bytes from 0x80 up would pass the c < 0x20
    // test and be escaped.
    for (unsigned char c : s) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out_ += buf;
          } else {
            out_ += static_cast<char>(c);  // UTF-8 goes out as it is
          }
      }
    }
    out_ += '"';
  }

  std::string out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace bench_sync
