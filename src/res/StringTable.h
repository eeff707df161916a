#pragma once

namespace camflash {

// The two interface languages the program ships texts for.
enum class Language { English, Chinese };

// Range of the string table's ids.
inline constexpr int kFirstStringId = 137;
inline constexpr int kLastStringId = 191;

// Texts of our own beyond the inherited table.
inline constexpr int kStringCameraBusy = 191;

// The text of string `id` in `language` as UTF-8, or nullptr for an id outside the table.
// The returned pointer refers to static storage.
const char* LoadString(int id, Language language);

}  // namespace camflash
