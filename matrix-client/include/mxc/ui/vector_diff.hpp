// Changes to an observable list, in the eleven kinds every list of the UI layer (timelines, the
// room list, thread lists) reports: a subscriber that applies each batch, in order, to the list it
// was given first always holds the list as it is now. `diff_lists` turns one list into another
// with few changes; `apply_diffs` is what a subscriber does with them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mxc::ui {

enum class DiffKind {
  Append,
  Clear,
  PushFront,
  PushBack,
  PopFront,
  PopBack,
  Insert,
  Set,
  Remove,
  Truncate,
  Reset,
};

template <class T>
struct VectorDiff {
  DiffKind kind = DiffKind::Clear;
  // Insert, Set, Remove: the position; Truncate: the new length.
  std::size_t index = 0;
  // Append and Reset: the values; PushFront, PushBack, Insert, Set: one value.
  std::vector<T> values;

  static VectorDiff append(std::vector<T> v) { return {DiffKind::Append, 0, std::move(v)}; }
  static VectorDiff clear() { return {DiffKind::Clear, 0, {}}; }
  static VectorDiff push_front(T v) { return {DiffKind::PushFront, 0, one(std::move(v))}; }
  static VectorDiff push_back(T v) { return {DiffKind::PushBack, 0, one(std::move(v))}; }
  static VectorDiff pop_front() { return {DiffKind::PopFront, 0, {}}; }
  static VectorDiff pop_back() { return {DiffKind::PopBack, 0, {}}; }
  static VectorDiff insert(std::size_t i, T v) { return {DiffKind::Insert, i, one(std::move(v))}; }
  static VectorDiff set(std::size_t i, T v) { return {DiffKind::Set, i, one(std::move(v))}; }
  static VectorDiff remove(std::size_t i) { return {DiffKind::Remove, i, {}}; }
  static VectorDiff truncate(std::size_t n) { return {DiffKind::Truncate, n, {}}; }
  static VectorDiff reset(std::vector<T> v) { return {DiffKind::Reset, 0, std::move(v)}; }

  // The single value of PushFront, PushBack, Insert and Set.
  const T& value() const { return values.front(); }

 private:
  static std::vector<T> one(T v) {
    std::vector<T> out;
    out.push_back(std::move(v));
    return out;
  }
};

template <class T>
using DiffBatch = std::vector<VectorDiff<T>>;

// Applies one change. Out-of-range positions change nothing, except an Insert past the end,
// which appends: a list that has drifted from its source keeps every value it was given.
template <class T>
void apply_diff(std::vector<T>& list, const VectorDiff<T>& d) {
  const std::size_t n = list.size();
  switch (d.kind) {
    case DiffKind::Append:
      list.insert(list.end(), d.values.begin(), d.values.end());
      break;
    case DiffKind::Clear:
      list.clear();
      break;
    case DiffKind::PushFront:
      list.insert(list.begin(), d.value());
      break;
    case DiffKind::PushBack:
      list.push_back(d.value());
      break;
    case DiffKind::PopFront:
      if (n > 0) list.erase(list.begin());
      break;
    case DiffKind::PopBack:
      if (n > 0) list.pop_back();
      break;
    case DiffKind::Insert:
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(d.index, n)), d.value());
      break;
    case DiffKind::Set:
      if (d.index < n) list[d.index] = d.value();
      break;
    case DiffKind::Remove:
      if (d.index < n) list.erase(list.begin() + static_cast<std::ptrdiff_t>(d.index));
      break;
    case DiffKind::Truncate:
      if (d.index <= n) list.resize(d.index);
      break;
    case DiffKind::Reset:
      list = d.values;
      break;
  }
}

template <class T>
void apply_diffs(std::vector<T>& list, const DiffBatch<T>& batch) {
  for (const auto& d : batch) apply_diff(list, d);
}

// The changes that turn `from` into `to`. `key(x)` is an element's identity (unique within each
// list, a view that lives as long as the element); `same(a, b)` tells whether an element kept
// under one identity needs no Set. Elements that keep their relative order stay in place; the
// others are removed and inserted where they now belong. Linear in the two lengths, plus
// O(k log k) for the k elements both lists hold.
template <class T, class Key, class Same>
DiffBatch<T> diff_lists(const std::vector<T>& from, const std::vector<T>& to, Key key, Same same) {
  DiffBatch<T> out;
  if (from.empty()) {
    if (!to.empty()) out.push_back(VectorDiff<T>::append(to));
    return out;
  }
  if (to.empty()) {
    out.push_back(VectorDiff<T>::clear());
    return out;
  }
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(to.size());
  for (std::size_t j = 0; j < to.size(); ++j) position.emplace(key(to[j]), j);

  // New positions of the old elements that are still there, in old order.
  constexpr std::size_t kGone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> target(from.size(), kGone);
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (auto it = position.find(key(from[i])); it != position.end()) target[i] = it->second;
  }
  // The longest run of them whose order is unchanged stays; patience sorting with back links.
  std::vector<std::size_t> tails;  // old index ending the best run of each length
  std::vector<std::size_t> prev(from.size(), kGone);
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (target[i] == kGone) continue;
    auto it = std::lower_bound(tails.begin(), tails.end(), target[i],
                               [&](std::size_t a, std::size_t t) { return target[a] < t; });
    if (it != tails.begin()) prev[i] = *(it - 1);
    if (it == tails.end()) {
      tails.push_back(i);
    } else {
      *it = i;
    }
  }
  if (tails.empty()) {
    out.push_back(VectorDiff<T>::reset(to));
    return out;
  }
  std::vector<bool> keep(from.size(), false);
  for (std::size_t i = tails.back(); i != kGone; i = prev[i]) keep[i] = true;

  // Removals from the back, so that each index is still the old one.
  std::size_t len = from.size();
  std::size_t tail = len;
  while (tail > 0 && !keep[tail - 1]) --tail;
  if (tail + 1 == len) {
    out.push_back(VectorDiff<T>::pop_back());
  } else if (tail < len) {
    out.push_back(VectorDiff<T>::truncate(tail));
  }
  len = tail;
  for (std::size_t i = len; i-- > 0;) {
    if (keep[i]) continue;
    out.push_back(i == 0 ? VectorDiff<T>::pop_front() : VectorDiff<T>::remove(i));
  }
  std::vector<std::size_t> kept;  // new positions of the kept elements, increasing
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (keep[i]) kept.push_back(i);
  }

  // Now the list is the kept elements; walk the new list, setting and inserting.
  std::size_t k = 0;
  for (std::size_t j = 0; j < to.size(); ++j) {
    if (k == kept.size()) {
      std::vector<T> rest(to.begin() + static_cast<std::ptrdiff_t>(j), to.end());
      out.push_back(rest.size() == 1 ? VectorDiff<T>::push_back(std::move(rest.front()))
                                     : VectorDiff<T>::append(std::move(rest)));
      break;
    }
    const T& old = from[kept[k]];
    if (target[kept[k]] == j) {
      if (!same(old, to[j])) out.push_back(VectorDiff<T>::set(j, to[j]));
      ++k;
    } else {
      out.push_back(j == 0 ? VectorDiff<T>::push_front(to[j]) : VectorDiff<T>::insert(j, to[j]));
    }
  }
  return out;
}

}  // namespace mxc::ui
