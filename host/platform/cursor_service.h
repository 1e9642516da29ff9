#pragma once
// The override cursor of the main engine's windows: while one is set it is shown
// over the program's windows whatever they would show themselves; cleared, each
// window's own cursor applies again. One value for the whole process.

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
};

// The process-wide cursor service of this platform (created on first use).
CursorService& cursorService();

}  // namespace host::platform
