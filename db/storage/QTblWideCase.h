#pragma once
// Case of 16-bit text beyond the Windows-1252 repertoire: one code unit to one, from fixed
// tables (no locale is consulted). Pure functions; a unit without a mapping maps to itself.
namespace quill {

// The unit that stands for the unit's letter whatever its case (mostly the small letter).
char16_t obWideCaseFold(char16_t unit) noexcept;
char16_t obWideUpper(char16_t unit) noexcept;
char16_t obWideLower(char16_t unit) noexcept;

} // namespace quill
