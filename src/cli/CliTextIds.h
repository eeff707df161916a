#pragma once

namespace camflash {

// String-table entries camflash shows, in the interface language (the upgrade status texts
// come from the engine's ProgressModel.h).
inline constexpr int kTextCameraVersion = 139;
inline constexpr int kTextAfVersion = 140;
inline constexpr int kTextMcuVersion = 141;
inline constexpr int kTextUsbVersion = 190;

}  // namespace camflash
