/*
 * The title match as a plain text comparison, without any window calls.
 */
#include "conlib/window.h"

namespace {

constexpr std::size_t kTitleLength = 260;  // what a 261-unit title buffer holds

}  // namespace

bool TitleEndsWith(std::u16string_view windowTitle, std::u16string_view title) {
  windowTitle = windowTitle.substr(0, kTitleLength);
  if (title.empty()) return false;
  const std::size_t first = windowTitle.find(title);
  // A title longer than windowTitle makes the subtraction wrap, but find has then already given
  // npos.
  return first != std::u16string_view::npos && first == windowTitle.size() - title.size();
}
