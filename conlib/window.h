#pragma once
// Top-level window search.

#include <cstdint>
#include <string>
#include <string_view>

// The platform's handle of a top-level window; 0 means none.
using TWindow = std::uintptr_t;
inline constexpr TWindow kNoWindow = 0;

// The first top-level window whose title (cut to 260 units) ends with title, where the first
// occurrence of title in the window's title must be that end; kNoWindow when none matches.
TWindow FindWindowByTitleEnd(const std::u16string& title);

// The match rule of the search: windowTitle, cut to its first 260 units, ends with title and
// the first occurrence of title in it is that end. An empty title never matches.
bool TitleEndsWith(std::u16string_view windowTitle, std::u16string_view title);
