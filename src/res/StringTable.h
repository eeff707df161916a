#pragma once

namespace camflash {

// The two interface languages the program ships texts for.
enum class Language { English, Chinese };

// Range of the string table's ids.
inline constexpr int kFirstStringId = 137;
inline constexpr int kLastStringId = 207;

// The main window's caption (before its version suffix); the single-instance check finds a
// running copy by it.
inline constexpr int kStringAppCaption = 163;  // "CamFlashAgent"

// Texts of our own beyond the inherited table.
inline constexpr int kStringCameraBusy = 191;

// Texts of the name setting that both programs show.
inline constexpr int kStringNameTooLong = 179;  // "Less than 32 characters"
inline constexpr int kStringNameSet = 180;      // "Set successfully! Restart the device ..."
inline constexpr int kStringUvcName = 184;
inline constexpr int kStringUacName = 185;
inline constexpr int kStringNameSetFailed = 186;  // "Setup failed! ..."
// Names that screen readers give controls without a text of their own.
inline constexpr int kStringFilePathName = 192;
inline constexpr int kStringProgressName = 193;
inline constexpr int kStringWarningIconName = 194;
// A camera waits in its ROM bootloader (its firmware write was cut short).
inline constexpr int kStringCameraInRecovery = 195;
// More cameras are connected than the main window's list has rows for.
inline constexpr int kStringCamerasPastTheList = 196;
// Another program streams from the camera: the question before an upgrade restarts it.
inline constexpr int kStringCameraInUse = 197;
// Firmware packages: the file dialog's second entry, and why one is not written. "%1" and "%2"
// stand for the values the window fills in; a text that ends in ":" is followed by the reasons.
inline constexpr int kStringPackageFilter = 198;
inline constexpr int kStringPackageRefused = 199;
inline constexpr int kStringSignedPackagesOnly = 200;  // %1: the trusted-keys folder
inline constexpr int kStringPackageNotTrusted = 201;   // %1: the trusted-keys folder
inline constexpr int kStringPackageOtherModel = 202;   // %1: the camera's VVVV:PPPP
inline constexpr int kStringPackageUnknownModel = 203;
inline constexpr int kStringPackageUnmetRequirement = 204;  // %1: required, %2: the camera's
inline constexpr int kStringPackageCurrent = 205;           // %1: the release (a question)
inline constexpr int kStringPackageOlder = 206;  // %1: the camera's, %2: the release (a question)
inline constexpr int kStringTrustedKeysUnusable = 207;

// The text of string `id` in `language` as UTF-8, or nullptr for an id outside the table.
// The returned pointer refers to static storage.
const char* LoadString(int id, Language language);

}  // namespace camflash
