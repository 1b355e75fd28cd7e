// Fetching memory ahead of its use: the frame's walks over scattered objects
// start the next objects' lines on their way while they work on this one.
#pragma once

#include <cstddef>

// Starts fetching every cache line of [start, start + bytes); reads nothing,
// so a range that is no longer an object's costs only the fetch.
inline void FetchLines(const void* start, size_t bytes) {
  constexpr size_t kLine = 64;
  const char* first = static_cast<const char*>(start);
  for (size_t offset = 0; offset < bytes; offset += kLine) __builtin_prefetch(first + offset);
  __builtin_prefetch(first + bytes - 1);
}

// A tree node's last line, where a small node class keeps its value.
template <typename Node>
inline void FetchNodeValue(const Node* node) {
  if (node) __builtin_prefetch(reinterpret_cast<const char*>(node) + sizeof(Node) - 1);
}

// A tree node's class table and its value.
template <typename Node>
inline void FetchNode(const Node* node) {
  if (!node) return;
  __builtin_prefetch(node);
  FetchNodeValue(node);
}
