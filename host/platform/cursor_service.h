#pragma once
// The override cursor of the main window: while one is set it is shown over that
// window whatever its parts would show themselves, and nowhere else (pop-ups and
// the program's other windows keep their own); cleared, the window's own cursor
// applies again. One value for the whole process.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace host::platform {

enum class CursorShape {
  Arrow,
  DiagonalTopLeft,     // resize, top-left to bottom-right
  DiagonalTopRight,    // resize, top-right to bottom-left
  Horizontal,          // resize left-right
  Vertical,            // resize up-down
  Move,                // four-way move
  PointingHand,
  TextBeam,
};

class CursorService {
 public:
  virtual ~CursorService() = default;
  // Sets the override (shown at once), or clears it with nullopt.
  virtual void setOverride(std::optional<CursorShape> shape) = 0;
  virtual std::optional<CursorShape> currentOverride() const = 0;
  // The window the override is limited to, by its native id (0 while it has none);
  // without one the override applies to every window.
  virtual void setScopeWindow(std::function<std::uint64_t()> nativeId) = 0;
};

// The process-wide cursor service of this platform (created on first use).
CursorService& cursorService();

}  // namespace host::platform
